#include "ui/widgets/label.h"

#include <QMouseEvent>

namespace tovanta::ui {

Label::Label(QWidget* parent) : QLabel(parent) {
  m_flash.setInterval(500);
  connect(&m_flash, &QTimer::timeout, this, [this] {
    m_bFlashOn = !m_bFlashOn;
    ApplyPalette();
  });
}

Label& Label::SetTextColor(const QColor& color) {
  m_textColor = color;
  ApplyPalette();
  return *this;
}

Label& Label::SetFontUnderline(bool on) {
  QFont f = font();
  f.setUnderline(on);
  setFont(f);
  return *this;
}

Label& Label::SetLink(bool on) {
  setOpenExternalLinks(on);
  setTextInteractionFlags(on ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction);
  return *this;
}

Label& Label::SetNotify(bool on) {
  m_bNotify = on;
  return *this;
}

Label& Label::FlashBackground(bool on) {
  if (on) {
    m_flash.start();
  } else {
    m_flash.stop();
    m_bFlashOn = false;
  }
  ApplyPalette();
  return *this;
}

void Label::ApplyPalette() {
  QPalette pal = palette();
  if (m_textColor.isValid()) pal.setColor(QPalette::WindowText, m_textColor);
  setAutoFillBackground(m_bFlashOn);
  if (m_bFlashOn) pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  setPalette(pal);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (m_bNotify && event->button() == Qt::LeftButton) emit Clicked();
}

}  // namespace tovanta::ui
