// The trim dialog: a two-handle slider over a file's length that moves the start and
// end texts of the file's row.
#pragma once

#include <QDialog>

#include "ui/dialog_builder.h"

namespace tovanta::ui {

class CTovantaDlg;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  int DoModal() { return exec(); }
  QWidget* Control(int id) const { return m_controls.Get(id); }

  void OnBnClickedOk();
  void OnBnClickedCancel();
  void OnShowWindow();
  long OnRangeChanged(long moved, long zero);

  RangeSlider* m_slider = nullptr;
  CTovantaDlg* m_pMainDlg = nullptr;

 public slots:
  void reject() override;  // Esc and the close box

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  static const MessageEntry<CAboutDlg> kMessageMap[];
  static MessageMap<CAboutDlg> Map();
  QString Text(int id) const;
  void SetText(int id, const QString& text);

  DialogControls m_controls;
};

}  // namespace tovanta::ui
