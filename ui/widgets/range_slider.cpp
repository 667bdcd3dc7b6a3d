#include "ui/widgets/range_slider.h"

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
  handle(QRect(l - kHandleWidth, 0, kHandleWidth, height()));
  handle(QRect(r, 0, kHandleWidth, height()));
  if (hasFocus()) {
    QStyleOptionFocusRect opt;
    opt.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
  }
}

void RangeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const int x = event->position().toPoint().x();
  const int l = ToPixel(m_dLeft), r = ToPixel(m_dRight);
  if (x >= l - kHandleWidth && x < l) m_nDragging = kLeft;
  else if (x >= r && x < r + kHandleWidth) m_nDragging = kRight;
  else if (x >= l && x < r) m_nDragging = kBoth;
  else m_nDragging = -1;
  m_nDragStartPixel = x;
  m_dDragStartLeft = m_dLeft;
  m_dDragStartRight = m_dRight;
}

void RangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (m_nDragging < 0) return;
  const int x = event->position().toPoint().x();
  const double left = m_dLeft, right = m_dRight;
  if (m_nDragging == kLeft) {
    m_dLeft = std::clamp(ToValue(x + kHandleWidth / 2), m_dMin, m_dRight);
  } else if (m_nDragging == kRight) {
    m_dRight = std::clamp(ToValue(x - kHandleWidth / 2), m_dLeft, m_dMax);
  } else {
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

// Left and Right move the left handle, with Shift the right one, by a hundredth of
// the range.
void RangeSlider::keyPressEvent(QKeyEvent* event) {
  const int dir = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
  if (dir == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const double step = dir * (m_dMax - m_dMin) / 100.0;
  const double left = m_dLeft, right = m_dRight;
  if (event->modifiers() & Qt::ShiftModifier)
    m_dRight = std::clamp(m_dRight + step, m_dLeft, m_dMax);
  else
    m_dLeft = std::clamp(m_dLeft + step, m_dMin, m_dRight);
  update();
  Report(m_dLeft != left, m_dRight != right);
}

}  // namespace tovanta::ui
