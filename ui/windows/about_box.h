// The about box: product name, version and the maker's contact lines.
#pragma once

#include <QDialog>

#include "ui/framework/dialog_builder.h"

namespace tovanta::ui {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* parent = nullptr);
  int DoModal() { return exec(); }
  QWidget* Control(int id) const { return m_controls.Get(id); }

 private:
  DialogControls m_controls;
};

}  // namespace tovanta::ui
