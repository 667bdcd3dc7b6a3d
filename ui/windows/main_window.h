// The main window: the file list, the toolbar, the conversion type and parameter
// lists, the output folder and the Convert button.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QTimer>

#include "profiles/catalogue.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/platform.h"
#include "ui/widgets/label.h"
#include "ui/windows/progress_dialog.h"

class QComboBox;
class QLineEdit;

namespace tovanta::ui {

class MainWindow : public QDialog {
  Q_OBJECT
 public:
  // The one window timer: it runs the progress monitor while a job converts.
  static constexpr int kMonitorTimer = 1;

  explicit MainWindow(const Platform& platform = QtPlatform(), QWidget* parent = nullptr);
  ~MainWindow() override;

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
  bool IsTimerRunning(int id) const { return id == kMonitorTimer && m_timer.isActive(); }

  QWidget* Control(int id) const { return m_controls.Get(id); }
  const DialogControls& Controls() const { return m_controls; }
  QComboBox* ListOf(ParamList list) const;
  const Platform& PlatformParts() const { return m_platform; }

  GridCtrl* Grid() const { return m_grid; }
  QLineEdit* OutputDirEdit() const { return m_outputDir; }
  Label* ContactLabel() const { return m_contact; }
  ProgressDialog& Progress() { return m_progress; }
  // The row the last Trim command was for: the focus row then, -1 for none.
  int TrimRow() const { return m_trimRow; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  static const MessageEntry<MainWindow> kMessageMap[];
  static MessageMap<MainWindow> Map();

  void OnInitDialog();
  void ApplyIpodPreset();
  void FillList(ParamList list, const ChoiceList& choices);
  void AddFiles(const QStringList& paths);
  bool ProbeAndShow(const QString& path);
  void ShowMessage(const QString& text);

  GridCtrl* m_grid = nullptr;
  int m_trimRow = 0;
  QIcon m_icon;
  QLineEdit* m_outputDir = nullptr;
  ProgressDialog m_progress;
  Label* m_contact = nullptr;
  Platform m_platform;
  DialogControls m_controls;
  QTimer m_timer;
};

}  // namespace tovanta::ui
