/*
 * Shows a text whose colour, underline, link and flashing are set through calls that return the
 * label, so they can be chained. ApplyPalette combines the text colour with the flash state, which
 * m_flash toggles. Once SetCaption has run, each setText call also renews the accessible name.
 */
#include "ui/widgets/label.h"

#include <QAccessible>
#include <QMouseEvent>

namespace tovanta::ui {

Label::Label(QWidget* parent) : QLabel(parent) {
  m_flash.setInterval(500);
  connect(&m_flash, &QTimer::timeout, this, [this] {
    m_bFlashOn = !m_bFlashOn;
    ApplyPalette();
  });
}

Label& Label::SetCaption(const QString& caption) {
  m_caption = caption;
  m_bCaptioned = true;
  setAccessibleDescription(caption);
  UpdateAccessibleText();
  return *this;
}

void Label::setText(const QString& text) {
  QLabel::setText(text);
  UpdateAccessibleText();
}

// The bus is told of each new name, so that a screen reader reads the new text.
void Label::UpdateAccessibleText() {
  if (!m_bCaptioned) return;
  const QString name = text().isEmpty() ? m_caption : text();
  // Setting the same text again sends no event, so a screen reader does not repeat it.
  if (accessibleName() == name) return;
  setAccessibleName(name);
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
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
  // In the off phase the palette may still hold the highlight colour as Window; turning the fill
  // off is what hides it and lets the parent's background show.
  setAutoFillBackground(m_bFlashOn);
  if (m_bFlashOn) pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
  setPalette(pal);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (m_bNotify && event->button() == Qt::LeftButton) emit Clicked();
}

}  // namespace tovanta::ui
