// A two-handle slider over doubles: a minimum and maximum and a left and right handle
// between them. Every handle move, by the user or by the slider bringing the handles
// back into range, is reported at once with RangeChanged.
#pragma once

#include <QWidget>

namespace tovanta::ui {

class RangeSlider : public QWidget {
  Q_OBJECT
 public:
  // First argument of RangeChanged: what moved.
  enum Moved { kLeft = 0, kRight = 1, kBoth = 2 };

  explicit RangeSlider(QWidget* parent = nullptr);

  // The pair is put in order; the handles are then brought into range.
  void SetMinMax(double min, double max);
  void SetRange(double left, double right);
  void GetMinMax(double& min, double& max) const { min = m_dMin, max = m_dMax; }
  void GetRange(double& left, double& right) const { left = m_dLeft, right = m_dRight; }
  // The keyboard's steps: Left/Right (Down/Up) move the focused handle by `step`,
  // PageDown/PageUp by `page`, Home/End to the end of its room.
  void SetKeySteps(double step, double page) { m_dStep = step, m_dPage = page; }
  // The handle the keyboard moves: Tab goes from the left one to the right one before
  // it leaves the slider (Shift+Tab the other way), and a click picks one.
  int FocusedHandle() const { return m_nFocusHandle; }

  QSize sizeHint() const override { return {200, 20}; }

 signals:
  void RangeChanged(int moved, int zero);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  static constexpr int kHandleWidth = 9;
  // Brings the handles into [min, max] with left <= right; reports what it moved.
  void Normalize();
  void Report(bool leftMoved, bool rightMoved);
  int ToPixel(double value) const;
  double ToValue(int pixel) const;

  double m_dMin = 0.0, m_dMax = 1.0;
  double m_dLeft = 0.0, m_dRight = 1.0;
  int m_nDragging = -1;  // Moved value of the handle being dragged, -1 none
  int m_nDragStartPixel = 0;
  double m_dDragStartLeft = 0.0, m_dDragStartRight = 0.0;
  double m_dStep = 1.0, m_dPage = 10.0;
  int m_nFocusHandle = kLeft;
};

}  // namespace tovanta::ui
