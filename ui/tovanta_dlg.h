// The main window: the file list, the toolbar, the conversion type and parameter
// lists, the output folder and the Convert button.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>
#include <array>

#include "profiles/catalogue.h"
#include "ui/dialog_builder.h"
#include "ui/label.h"
#include "ui/platform.h"
#include "ui/progress_dlg.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tovanta::ui {

class CTovantaDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CTovantaDlg(const Platform& platform = QtPlatform(), QWidget* parent = nullptr);
  ~CTovantaDlg() override;

  int DoModal() { return exec(); }

  // Commands, as the routing table runs them.
  void OnAddFiles();
  void OnDropFiles(const QStringList& paths);
  void OnGridClick(int row, int col);
  void OnDeleteFile();
  void OnBrowseOutputDir();
  void OnConvert();
  void OnTrim();
  void OnSelchangeConvertType();
  void OnAboutLabel();
  void OnExitLabel();
  void OnSysCommand(int id);
  void OnTimer(int id);

  void SetTimer(int id, int milliseconds);
  void KillTimer(int id);
  bool IsTimerRunning(int id) const { return id == 1 && m_timer.isActive(); }

  QWidget* Control(int id) const { return m_controls.Get(id); }
  const DialogControls& Controls() const { return m_controls; }
  QComboBox* ListOf(ParamList list) const;
  const Platform& PlatformParts() const { return m_platform; }

  // Members the other windows reach, named as in the original design.
  GridCtrl* m_Grid = nullptr;
  int m_nTrimRow = 0;
  QIcon m_hIcon;
  QLineEdit* m_editOutputDir = nullptr;
  RADAdedivoViz m_dlgProgress;
  QPushButton* m_btnConvert = nullptr;
  Label* m_lblContact = nullptr;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  static const MessageEntry<CTovantaDlg> kMessageMap[];
  static MessageMap<CTovantaDlg> Map();

  void OnInitDialog();
  void ApplyIpodPreset();
  void FillList(ParamList list, const ChoiceList& choices);
  void AddFiles(const QStringList& paths);
  bool ProbeAndShow(const QString& path);
  void ShowMessage(const QString& text);

  Platform m_platform;
  DialogControls m_controls;
  QTimer m_timer;
};

}  // namespace tovanta::ui
