// A static text with its own text colour, underline and background flashing.
#pragma once

#include <QColor>
#include <QLabel>
#include <QTimer>

namespace tovanta::ui {

class Label : public QLabel {
  Q_OBJECT
 public:
  explicit Label(QWidget* parent = nullptr);

  // What the text is, for assistive tools: from now on the accessible name is the
  // current text (the caption while the text is empty) and the description is the
  // caption, so a screen reader hears each new text when it changes.
  Label& SetCaption(const QString& caption);
  // Sets the text, and with a caption the accessible name along with it. Hides
  // QLabel::setText so that callers holding a Label keep both in step.
  void setText(const QString& text);

  Label& SetTextColor(const QColor& color);
  Label& SetFontUnderline(bool on);
  // Off by default: the label neither acts as a link nor reports clicks.
  Label& SetLink(bool on);
  Label& SetNotify(bool on);
  // Flashes the background every 500 ms while on; off restores the plain background.
  Label& FlashBackground(bool on);
  bool IsFlashing() const { return m_flash.isActive(); }

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ApplyPalette();

  void UpdateAccessibleText();

  QColor m_textColor;
  QString m_caption;
  bool m_bCaptioned = false;
  bool m_bNotify = false;
  bool m_bFlashOn = false;
  QTimer m_flash;
};

}  // namespace tovanta::ui
