// A static control that shows an icon and reports a click of the left button.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace tovanta::ui {

class IconStatic : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
  }
};

}  // namespace tovanta::ui
