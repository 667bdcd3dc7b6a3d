// The trim dialog: a two-handle slider over a file's length that moves the start and
// end texts of the file's row. It works on a copy of the row's texts; after OK the
// caller takes Start() and End() back into its list.
#pragma once

#include <QDialog>

#include "ui/framework/dialog_builder.h"

namespace tovanta::ui {

// The texts of one file list row that the dialog shows.
struct TrimRowTexts {
  QString path;
  QString start;     // "hh:mm:ss"
  QString end;       // "hh:mm:ss"
  QString duration;  // whole seconds
};

class TrimDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TrimDialog(const TrimRowTexts& row, QWidget* parent = nullptr);
  ~TrimDialog() override;

  int DoModal() { return exec(); }
  QWidget* Control(int id) const { return m_controls.Get(id); }
  RangeSlider* Slider() const { return m_slider; }
  // The start and end texts as the slider left them.
  QString Start() const;
  QString End() const;

  void OnBnClickedOk();
  void OnBnClickedCancel();
  void OnShowWindow();
  long OnRangeChanged(long moved, long zero);
  // A time typed into the start or end box moves its handle: kept within the file, the
  // start before the end. A text that is no time gives the box back the handle's time.
  void OnTimeTyped(int id);

 public slots:
  void reject() override;  // Esc and the close box

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static const MessageEntry<TrimDialog> kMessageMap[];
  static MessageMap<TrimDialog> Map();
  QString Text(int id) const;
  void SetText(int id, const QString& text);

  TrimRowTexts m_row;
  DialogControls m_controls;
  RangeSlider* m_slider = nullptr;
};

}  // namespace tovanta::ui
