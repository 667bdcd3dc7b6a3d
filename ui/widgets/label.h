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

  QColor m_textColor;
  bool m_bNotify = false;
  bool m_bFlashOn = false;
  QTimer m_flash;
};

}  // namespace tovanta::ui
