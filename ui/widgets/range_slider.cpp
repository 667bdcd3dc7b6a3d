/*
 * Draws and moves two handles that mark a range between a minimum and a maximum. Setters, mouse
 * and keys all keep m_dMin <= m_dLeft <= m_dRight <= m_dMax, and Report then emits which end has
 * changed. ToPixel and ToValue convert between values and the track, which leaves room for one
 * handle at each side. m_nDragging lasts from press to release, while m_nFocusHandle remembers the
 * handle the keys move.
 */
#include "ui/widgets/range_slider.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <algorithm>

namespace tovanta::ui {

RangeSlider::RangeSlider(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMinimumHeight(14);
}

void RangeSlider::SetMinMax(double min, double max) {
  // The limits are put in order because std::clamp needs the lower one first.
  m_dMin = std::min(min, max);
  m_dMax = std::max(min, max);
  Normalize();
  update();
}

void RangeSlider::SetRange(double left, double right) {
  m_dLeft = left;
  m_dRight = right;
  Normalize();
  update();
}

// Brings the handles back within the limits and reports just what it had to change: with limits 0
// to 100, a range of 10 to 130 becomes 10 to 100 and reports the right end, while 10 to 90 reports
// nothing. A right end below the left one is raised to it.
void RangeSlider::Normalize() {
  const double left = m_dLeft, right = m_dRight;
  m_dLeft = std::clamp(m_dLeft, m_dMin, m_dMax);
  m_dRight = std::clamp(m_dRight, m_dMin, m_dMax);
  if (m_dRight < m_dLeft) m_dRight = m_dLeft;
  Report(m_dLeft != left, m_dRight != right);
}

void RangeSlider::Report(bool leftMoved, bool rightMoved) {
  if (leftMoved && rightMoved) emit RangeChanged(kBoth, 0);
  else if (leftMoved) emit RangeChanged(kLeft, 0);
  else if (rightMoved) emit RangeChanged(kRight, 0);
}

// The 0.5 rounds to the nearest pixel. If kHandleWidth were 8 and the widget 116 wide, the track
// would be 100, and value 50 of 0 to 200 would land on 8 + 25 = 33. With equal limits, each value
// sits at the start of the track.
int RangeSlider::ToPixel(double value) const {
  const int track = std::max(1, width() - 2 * kHandleWidth);
  const double span = m_dMax - m_dMin;
  const double f = span > 0 ? (value - m_dMin) / span : 0.0;
  return kHandleWidth + static_cast<int>(f * track + 0.5);
}

double RangeSlider::ToValue(int pixel) const {
  const int track = std::max(1, width() - 2 * kHandleWidth);
  const double f = std::clamp(double(pixel - kHandleWidth) / track, 0.0, 1.0);
  return m_dMin + f * (m_dMax - m_dMin);
}

void RangeSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const int mid = height() / 2;
  const QRect groove(kHandleWidth, mid - 3, width() - 2 * kHandleWidth, 6);
  p.setPen(pal.color(QPalette::Mid));
  p.setBrush(pal.color(QPalette::Base));
  p.drawRect(groove.adjusted(0, 0, -1, -1));
  const int l = ToPixel(m_dLeft), r = ToPixel(m_dRight);
  p.fillRect(QRect(l, mid - 2, std::max(1, r - l), 5), pal.color(QPalette::Highlight));
  auto handle = [&](QRect rc) {
    p.setPen(pal.color(QPalette::Dark));
    p.setBrush(pal.color(QPalette::Button));
    p.drawRoundedRect(rc.adjusted(0, 0, -1, -1), 2, 2);
  };
  // The left handle ends where its value is and the right one begins there, so they stand side by
  // side, not on top of each other, when both values are equal.
  handle(QRect(l - kHandleWidth, 0, kHandleWidth, height()));
  handle(QRect(r, 0, kHandleWidth, height()));
  if (hasFocus()) {
    // Around the handle the keyboard moves.
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    opt.state |= QStyle::State_KeyboardFocusChange;
    opt.rect = m_nFocusHandle == kRight ? QRect(r - 1, 0, kHandleWidth + 2, height())
                                        : QRect(l - kHandleWidth - 1, 0, kHandleWidth + 2, height());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  const int l = ToPixel(m_dLeft), r = ToPixel(m_dRight);
  // With l = 30, r = 50 and a handle width of 8, pixels 22 to 29 take the left handle, 50 to 57
  // the right one and 30 to 49 both together; elsewhere no drag starts.
  if (x >= l - kHandleWidth && x < l) m_nDragging = kLeft;
  else if (x >= r && x < r + kHandleWidth) m_nDragging = kRight;
  else if (x >= l && x < r) m_nDragging = kBoth;
  else m_nDragging = -1;
  if (m_nDragging == kLeft || m_nDragging == kRight) {
    m_nFocusHandle = m_nDragging;
    update();
  }
  m_nDragStartPixel = x;
  m_dDragStartLeft = m_dLeft;
  m_dDragStartRight = m_dRight;
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (m_nDragging < 0) return;
  const int x = event->position().toPoint().x();
  const double left = m_dLeft, right = m_dRight;
  if (m_nDragging == kLeft) {
    // The value lies at the handle's inner edge, so half a handle is added to keep the pointer at
    // its middle; the right handle takes it off instead.
    m_dLeft = std::clamp(ToValue(x + kHandleWidth / 2), m_dMin, m_dRight);
  } else if (m_nDragging == kRight) {
    m_dRight = std::clamp(ToValue(x - kHandleWidth / 2), m_dLeft, m_dMax);
  } else {
    // Worked out from the figures at the press, so rounding does not build up over many moves. The
    // width is kept: in 0 to 100, a range of 20 to 50 moved by 70 stops at 70 to 100.
    const double width = m_dDragStartRight - m_dDragStartLeft;
    const double delta = ToValue(x) - ToValue(m_nDragStartPixel);
    m_dLeft = std::clamp(m_dDragStartLeft + delta, m_dMin, m_dMax - width);
    m_dRight = m_dLeft + width;
  }
  if (m_dLeft != left || m_dRight != right) {
    update();
    Report(m_dLeft != left, m_dRight != right);
  }
}

void RangeSlider::mouseReleaseEvent(QMouseEvent*) { m_nDragging = -1; }

// The focused handle moves by a step (Left, Right, Down, Up), a page (PageDown,
// PageUp) or to the end of its room (Home, End): the left handle between the minimum
// and the right handle, the right one between the left handle and the maximum. With
// Shift the arrows move the right handle whichever has the focus.
void RangeSlider::keyPressEvent(QKeyEvent* event) {
  double delta = 0.0;
  bool toStart = false, toEnd = false;
  switch (event->key()) {
    case Qt::Key_Left: case Qt::Key_Down: delta = -m_dStep; break;
    case Qt::Key_Right: case Qt::Key_Up: delta = m_dStep; break;
    case Qt::Key_PageDown: delta = -m_dPage; break;
    case Qt::Key_PageUp: delta = m_dPage; break;
    case Qt::Key_Home: toStart = true; break;
    case Qt::Key_End: toEnd = true; break;
    default:
      // Passed on so that keys such as Esc can still reach the dialog.
      QWidget::keyPressEvent(event);
      return;
  }
  // Shift counts with Left and Right; Up and Down move the focused handle with or without it.
  const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
  const int handle = arrow && (event->modifiers() & Qt::ShiftModifier) ? kRight : m_nFocusHandle;
  const double left = m_dLeft, right = m_dRight;
  double& moved = handle == kRight ? m_dRight : m_dLeft;
  // The other handle is the limit, so the two cannot cross: with handles at 10 and 12, a step of 5
  // takes the left one to 12.
  const double low = handle == kRight ? m_dLeft : m_dMin;
  const double high = handle == kRight ? m_dMax : m_dRight;
  moved = toStart ? low : toEnd ? high : std::clamp(moved + delta, low, high);
  update();
  Report(m_dLeft != left, m_dRight != right);
}

void RangeSlider::focusInEvent(QFocusEvent* event) {
  // Tab enters at the left handle and Shift+Tab at the right one, so both are met in order; with
  // another reason, such as a click, the last handle stays.
  if (event->reason() == Qt::TabFocusReason) m_nFocusHandle = kLeft;
  else if (event->reason() == Qt::BacktabFocusReason) m_nFocusHandle = kRight;
  QWidget::focusInEvent(event);
  update();
}

bool RangeSlider::focusNextPrevChild(bool next) {
  // Makes each handle a tab stop: forward from the left or backward from the right stays in the
  // slider, and the other two cases leave it.
  if (hasFocus() && next == (m_nFocusHandle == kLeft)) {
    m_nFocusHandle = next ? kRight : kLeft;
    update();
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}

}  // namespace tovanta::ui
