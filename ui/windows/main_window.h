// The main window: the file list, the toolbar, the conversion type and parameter
// lists, the output folder and the Convert button.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include "desktop/sleep_inhibitor.h"
#include "engine/job_record.h"
#include "profiles/catalogue.h"
#include "profiles/monitor.h"
#include "ui/framework/dialog_builder.h"
#include "ui/framework/list_store.h"
#include "ui/framework/platform.h"
#include "ui/framework/probe_queue.h"
#include "ui/widgets/label.h"
#include "ui/windows/progress_dialog.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;

namespace tovanta::ui {

class MainWindow : public QDialog {
  Q_OBJECT
 signals:
  // Each monitor tick's view for the progress dialog.
  void progressTicked(const ProgressView& view);

 public:
  // The one window timer: it runs the progress monitor while a job converts.
  static constexpr int kMonitorTimer = 1;

  explicit MainWindow(const Platform& platform = QtPlatform(), QWidget* parent = nullptr);
  ~MainWindow() override;

  int DoModal() { return exec(); }

  // Commands, as the routing table runs them.
  void OnAddFiles();
  // The Add button's context menu: a picked folder is added as a dropped one is.
  void OnAddFolder();
  // Files and folders dropped on the list. A folder, from here, the command line or a
  // second start alike, adds the media files under it in name order, each row keeping
  // its subfolder (its output goes to OUTPUT/<subfolder>/<name>); the folder is read on
  // the probe threads.
  void OnDropFiles(const QStringList& paths);
  void OnGridClick(int row, int col);
  // Removes the selected rows (else the focus row); the row after them becomes the
  // focus row and the selection.
  void OnDeleteFile();
  // Removes every row (the context menu's 清空列表).
  void OnClearList();
  void OnBrowseOutputDir();
  void OnConvert();
  void OnTrim();
  void OnSelchangeConvertType();
  void OnAboutLabel();
  void OnExitLabel();
  void OnSysCommand(int id);
  void OnTimer(int id);
  // SIGTERM, SIGINT or SIGHUP: a running job stops as with Stop, then the window
  // closes; no message is shown on the way out.
  void OnTerminationSignal();
  // Files from the command line or from a second start, added as picked files are.
  // While a job runs they wait and are added when it ends.
  void OpenFiles(const QStringList& paths);
  // The choices are written to the settings store (also done at close and at Convert).
  void SaveChoices();
  // Added files are probed on background threads; their rows come in the order given.
  bool IsProbing() const { return m_probes && m_probes->IsBusy(); }
  // A Convert waits for the probes (or an earlier job's worker) and starts by itself
  // when they end.
  bool IsConvertWaiting() const { return m_convertWaiting; }
  // A job is under way: waiting to start, converting, or its worker still finishing
  // after the progress dialog closed.
  bool IsJobActive() const { return m_convertWaiting || m_dlgProgress.HasWindow(); }
  // Files at once for the next job: 0 for the automatic choice, else the number.
  int ParallelFilesChoice() const;
  // What a file whose complete output is there already gets: skipped, or (the default)
  // converted under the next free name.
  bool SkipExistingChoice() const;
  // The probe added files and the files of added folders go through (tests stand in
  // for it); it runs on the probe threads. Set before files are added.
  void SetProbeFunction(ProbePathFunction probe) {
    m_probes.reset();
    m_probeFunction = std::move(probe);
  }
  QMenu* AddMenu() const { return m_addMenu; }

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
  ProgressDialog& Progress() { return m_dlgProgress; }
  // The row the last Trim command was for: the focus row then, -1 for none.
  int TrimRow() const { return m_trimRow; }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The file list grows with the window; the other controls follow their edges.
  void resizeEvent(QResizeEvent* event) override;
  // Every way the window closes: the choices are saved first.
  void done(int result) override;

 private:
  static const MessageEntry<MainWindow> kMessageMap[];
  static MessageMap<MainWindow> Map();

  void OnInitDialog();
  // Every parameter list and the type list as wide as their longest entry of any type.
  void FitListsToTheirTexts();
  void SetTabOrder();
  // Places the controls for the window's size; the path column takes the width the
  // file list gained or lost.
  void ApplyLayout();
  // The window's size and the column widths, kept between runs.
  void RestoreLayout();
  void SaveLayout() const;
  void ApplyIpodPreset();
  void FillList(ParamList list, const ChoiceList& choices);
  void AddFiles(const QStringList& paths);
  bool ProbeAndShow(const QString& path);
  // One probed file handed back in order: its row, or its message at the batch's end.
  void OnFileProbed(const ProbeQueue::Probed& probed);
  void OnProbesDone();
  // The figures of a probed file in the information area; the record holds them.
  void ShowFileInfo(const QString& path);
  QString InvalidFileMessage(const QString& path, int code, const std::string& reason) const;
  void ShowMessage(const QString& text);
  bool OutputFolderReady(const QString& folder);
  // The Convert command once nothing holds it back: assembles the job, opens the
  // progress dialog and starts the worker and the monitor.
  void StartJob();
  // The stop sequence: the stop request, the monitor's timer stopped, the dialog closed;
  // the worker ends by itself, and EndJob runs once it has.
  void OnStopRequested();
  // Polled while the worker finishes after the dialog closed: once it has ended, the
  // dialog's window (and its preview frame) goes, the failures are reported and a
  // waiting Convert or waiting files go on.
  void PollWorkerEnd();
  void EndJob();
  // A waiting Convert starts once the probes and any earlier worker have ended.
  void ResumeWaitingConvert();
  void ReportFailures();
  void NotifyJobEnd(const QString& folder, const MonitorTick& tick);
  void LoadChoices();
  // The Add button's menu and the choice for existing outputs, made at start.
  void SetUpFolderControls();
  // The status cell's word for a finished file: 跳过 for one skipped, its output being
  // there already.
  QString FinishedStatusText(int index, FileState state) const;
  // The estimated output size on each row's tip and the list's total beside the list.
  void UpdateSizeEstimate();
  // Keeps the probe's facts the estimate needs (picture rate, streams) with the row.
  void SetRowFacts(int row, const ProbeResult& probed);
  static QString SizeText(int64_t bytes);
  // Keeps the computer awake from a job's start (the notice when it cannot) to its end.
  void HoldAwake();
  void LetSleep();
  // The list kept on disk (main_window_kept.cpp): taken at the start, with the question
  // whether to go on where a job was cut off; written after each change; removed when
  // the window closes, unless a signal closes it during a job.
  void OpenKeptList();
  void AskToResume(const KeptList& kept);
  void KeepList();
  void WriteKeptList();
  void CloseKeptList();
  // A probed row of a list taken up again gets its trim, status and output back.
  void ApplyKeptRow(int row, const KeptRow& kept);
  // The rows a Convert converts, in order: job file i is row JobRow(i) (i + 1 where no
  // Convert of this window made the job).
  std::vector<int> RowsToConvert();
  int JobRow(int index) const;

  GridCtrl* m_grid = nullptr;
  QLabel* m_sizeTotal = nullptr;  // the list's estimated total, under the Trim button
  SleepInhibitor m_awake;            // held while a job runs
  QPointer<QLabel> m_awakeNotice;    // on the progress window when it cannot be held
  int m_trimRow = 0;
  QIcon m_icon;
  QLineEdit* m_outputDir = nullptr;
  ProgressDialog m_dlgProgress;  // the progress dialog; its window exists while a job runs
  ProgressMonitor m_monitor;     // the job's ticks: the time left measured over them
  Label* m_contact = nullptr;
  Platform m_platform;
  DialogControls m_controls;
  QTimer m_timer;
  bool m_quitting = false;
  QStringList m_waitingFiles;     // handed over while a job ran
  QString m_titleBeforeJob;       // the title that progress is shown in front of
  bool m_stopPreview = false;     // the progress dialog's stop-preview box, job to job
  QString m_pickerFolder;         // where the file picker opens
  std::unique_ptr<ProbeQueue> m_probes;
  ProbePathFunction m_probeFunction = ProbeMediaPath;
  QMenu* m_addMenu = nullptr;     // the Add button's context menu: files, a folder
  QStringList m_rejected;         // the messages of the batch being handed back
  bool m_focusPending = false;    // a batch's first row puts the focus on row 1
  QString m_titleBeforeProbe;     // the title the reading status is shown in front of
  bool m_convertWaiting = false;  // Convert waits for the probes or an earlier worker
  QString m_titleBeforeWait;      // the title the waiting status is shown in front of
  QTimer m_workerEndTimer;        // polls the worker's end after the dialog closed
  ListStore* m_store = nullptr;   // the kept list, once this window holds it
  QTimer m_keepTimer;             // writes the kept list soon after a change
  bool m_askingResume = false;    // the question is up: nothing is written, added files wait
  bool m_resumedBatch = false;    // a batch taken up again and not yet complete
  std::deque<KeptRow> m_restoring;  // the kept rows whose files are being probed again
  std::vector<int> m_jobRows;     // the rows of the job, in its order
};

}  // namespace tovanta::ui
