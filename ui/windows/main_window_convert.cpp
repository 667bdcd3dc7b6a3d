// The Convert command, the progress monitor that the timer runs, and Browse.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "engine/av_util.h"
#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "profiles/thread_plan.h"
#include "profiles/picture_shape.h"
#include "profiles/monitor.h"
#include "ui/framework/output_folder.h"
#include "ui/windows/failure_text.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"

namespace tovanta::ui {

namespace {
// The window's title while a Convert waits for files being read or an earlier job's end.
constexpr const char* kConvertWaiting = QT_TRANSLATE_NOOP("texts", "等待转换…");
// How often the window looks whether the worker has ended after the dialog closed.
constexpr int kWorkerEndPollMs = 20;
}  // namespace

void MainWindow::OnConvert() {
  // A job's dialog is open: nothing more to start.
  if (m_dlgProgress.IsRunning()) return;
  // Files still being read, or an earlier job's worker still finishing a stopped file:
  // the Convert waits and starts by itself once they end, unless the window closes
  // first. A second Convert meanwhile adds nothing.
  if (IsProbing() || m_dlgProgress.HasWindow() || TheProcessJob().IsWorkerRunning()) {
    if (m_convertWaiting) return;
    m_convertWaiting = true;
    m_titleBeforeWait = IsProbing() ? m_titleBeforeProbe : windowTitle();
    setWindowTitle(text::Tr(kConvertWaiting) + QStringLiteral(" - ") + m_titleBeforeWait);
    // The window knows when the probes end; an earlier worker's end is polled.
    if (!IsProbing() && !m_workerEndTimer.isActive()) m_workerEndTimer.start(kWorkerEndPollMs);
    return;
  }
  StartJob();
}

void MainWindow::ResumeWaitingConvert() {
  if (!m_convertWaiting || IsProbing() || m_dlgProgress.HasWindow() || TheProcessJob().IsWorkerRunning()) return;
  m_convertWaiting = false;
  setWindowTitle(m_titleBeforeWait);
  m_titleBeforeWait = QString();
  if (m_quitting) return;
  StartJob();
}

void MainWindow::StartJob() {
  ConversionJob& job = TheProcessJob();

  JobRequest request;
  // Rows converted before a crash cut their batch off are left out.
  m_jobRows = RowsToConvert();
  for (const int r : m_jobRows) {
    FileRow row;
    row.path = LocalPath(RowPath(*m_grid, r));
    row.startText = m_grid->GetItemText(r, 1).toStdString();
    row.endText = m_grid->GetItemText(r, 2).toStdString();
    row.durationText = m_grid->GetItemData(r, 2).toStdString();
    row.subfolder = LocalPath(RowSubfolder(*m_grid, r));
    request.rows.push_back(std::move(row));
  }
  request.outputFolder = m_outputDir->text().toStdString();
  request.type = m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex();
  for (int l = 0; l < kListCount; ++l) request.positions[l] = ListOf(static_cast<ParamList>(l))->currentIndex();
  request.shape = ShapeAt(m_controls.As<QComboBox>(ctl::kPictureShape)->currentIndex());

  // The folder is made ready only where the assembly would go on to create it: with
  // rows to convert, not too many, and a text other than a lone separator. The box then
  // shows the folder the files go to ("~" replaced by the home folder).
  const bool folderUsed = !request.rows.empty() && request.rows.size() <= static_cast<size_t>(kMaxFiles) &&
                          request.outputFolder != std::string(1, kPathSeparator);
  if (folderUsed) {
    if (!OutputFolderReady(m_outputDir->text())) return;
    request.outputFolder = m_outputDir->text().toStdString();
  }

  switch (AssembleJob(job, request)) {
    case AssembleResult::kNoFiles:
      ShowMessage(ProfileText(kMsgNoFiles));
      return;
    case AssembleResult::kTooManyFiles:
      ShowMessage(ProfileText(kMsgTooManyFiles));
      return;
    case AssembleResult::kFolderIgnored:
      return;
    case AssembleResult::kReady:
      break;
  }

  job.m_ifOutputExists =
      SkipExistingChoice() ? ConversionJob::IfOutputExists::kSkip : ConversionJob::IfOutputExists::kNumber;
  SaveChoices();
  // The window comes first, so SDL_WINDOWID names its preview frame before the worker
  // starts. Under any other platform than X11 the id would mean nothing to SDL: there
  // the window paints the pictures itself (m_bPreviewPictures, set by Create). The
  // stop-preview box opens as the last job left it.
  m_dlgProgress.Create(this, m_stopPreview);
  job.m_bPreview = true;
  WriteKeptList();  // with the job running, before any output exists
  // The title shows the job's progress in front of the window's own title.
  m_titleBeforeJob = windowTitle();
  setWindowTitle(QStringLiteral("0% - ") + m_titleBeforeJob);
  // The job's plan from the assembled job and the cores; 同时转换 when it is not 自动.
  ThreadOverrides overrides;
  overrides.filesAtOnce = std::max(ParallelFilesChoice(), 0);
  job.m_plan = PlanThreads(UsableCores(), PlanFilesOf(job), PlanSettingsOf(request.type, job), overrides);
  m_dlgProgress.SetFileLines(std::min(job.m_plan.filesAtOnce, job.m_nFileCount));
  m_monitor.Reset();
  job.StartWorker();
  HoldAwake();
  SetTimer(kMonitorTimer, 300);
  m_dlgProgress.Open();
}

void MainWindow::OnStopRequested() {
  if (!m_dlgProgress.IsRunning()) return;
  TheProcessJob().m_bStop.store(true);
  KillTimer(kMonitorTimer);
  m_dlgProgress.Close();
  setWindowTitle(m_titleBeforeJob);
  m_titleBeforeJob = QString();
  // The worker finishes the file it is on and ends by itself; it is never waited for
  // here. Its end is polled, and the dialog's window, whose preview frame it may still
  // draw into, goes only then.
  if (!m_workerEndTimer.isActive()) m_workerEndTimer.start(kWorkerEndPollMs);
  PollWorkerEnd();
}

void MainWindow::PollWorkerEnd() {
  if (TheProcessJob().IsWorkerRunning()) return;
  m_workerEndTimer.stop();
  if (m_dlgProgress.HasWindow() && !m_dlgProgress.IsRunning()) EndJob();
  ResumeWaitingConvert();
}

void MainWindow::EndJob() {
  m_dlgProgress.Release();
  // The worker has ended: every slot is final.
  LetSleep();
  KeepList();
  if (m_quitting) return;
  ReportFailures();
  // Files handed over during the job.
  const QStringList waiting = std::exchange(m_waitingFiles, {});
  if (!waiting.isEmpty()) AddFiles(waiting);
}

bool MainWindow::OutputFolderReady(const QString& typed) {
  const OutputFolderCheck check = PrepareOutputFolder(typed);
  const QString reason = QString::fromLocal8Bit(std::strerror(check.error));
  const QString& folder = check.folder;
  switch (check.problem) {
    case OutputFolderCheck::kReady:
      if (folder != typed) m_outputDir->setText(folder);
      return true;
    case OutputFolderCheck::kEmpty:
      ShowMessage(text::Tr(text::kOutputDirEmpty));
      return false;
    case OutputFolderCheck::kRelative:
      ShowMessage(text::Tr(text::kOutputDirRelative) + typed);
      return false;
    case OutputFolderCheck::kCannotCreate:
      ShowMessage(text::Tr(text::kOutputDirCannotCreate) + folder + u'\n' + reason);
      return false;
    case OutputFolderCheck::kNotWritable:
      ShowMessage(text::Tr(text::kOutputDirNotWritable) + folder + u'\n' + reason);
      return false;
  }
  return false;
}

// One message for the whole job: how many files failed, then "name: reason" for the
// first few of them.
void MainWindow::ReportFailures() {
  const ConversionJob& job = TheProcessJob();
  const ProgressSnapshot snapshot = job.TakeProgressSnapshot();
  QStringList lines;
  int failed = 0;
  for (int i = 0; i < snapshot.fileCount; ++i) {
    if (snapshot.files[static_cast<size_t>(i)].state != FileState::kFailed) continue;
    if (++failed > text::kFailedFilesListed) continue;
    const auto at = static_cast<size_t>(i);
    const QString name = at < job.m_inputFiles.size() ? QFileInfo(QString::fromStdString(job.m_inputFiles[at])).fileName()
                                                      : QString();
    // The sentence, then the technical text indented on the lines below.
    const std::string reason = at < job.m_failReasons.size() ? job.m_failReasons[at] : std::string();
    const int code = at < job.m_failCodes.size() ? job.m_failCodes[at] : 0;
    lines << name + QStringLiteral(": ") + FailureSentence(code, FailureStage::kConverting);
    const QString technical = TechnicalText(reason);
    if (!technical.isEmpty()) lines << QStringLiteral("    ") + WrapText(technical).replace(QChar(u'\n'), QStringLiteral("\n    "));
  }
  if (failed == 0) return;
  lines.prepend(text::Tr(text::kFailedFilesHead).arg(failed));
  if (failed > text::kFailedFilesListed)
    lines << text::Tr(text::kFailedFilesMore).arg(failed - text::kFailedFilesListed);
  ShowMessage(lines.join(u'\n'));
}

void MainWindow::OnTimer(int) {
  const ConversionJob& job = TheProcessJob();
  // The worker's end is read before the snapshot, so a worker that had ended has
  // written every slot the snapshot holds. Without a job of this window's running no
  // worker's end completes anything.
  const bool workerEnded = m_dlgProgress.IsRunning() && !job.IsWorkerRunning();
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const MonitorTick tick =
      m_monitor.Tick(job.TakeProgressSnapshot(), job.m_bStop.load(std::memory_order_acquire), workerEnded, now);

  QStringList names;
  for (int i = 0; i + 1 < m_grid->GetRowCount(); ++i) names << m_grid->GetItemText(JobRow(i), 0);
  ProgressView view;
  view.fileLine = FileLineText(tick, names);
  view.totalLine = TotalLineText(tick);
  view.fileBar = tick.fileBar;
  view.totalBar = std::clamp(tick.totalBar, 0, 100);
  view.timeLeftLine = TimeLeftText(tick.secondsLeft);
  view.runningLines = RunningFileLines(tick, names);
  emit progressTicked(view);
  if (!m_titleBeforeJob.isNull()) setWindowTitle(QStringLiteral("%1% - %2").arg(view.totalBar).arg(m_titleBeforeJob));

  const QString folder = m_outputDir->text();
  if (tick.stopRequested) OnStopRequested();
  for (const auto& [index, state] : tick.statusCells) {
    const int row = JobRow(index);
    if (row <= 0 || row >= m_grid->GetRowCount()) continue;
    m_grid->SetItemText(row, 4, FinishedStatusText(index, state));
    const auto file = static_cast<size_t>(index);
    SetRowOutput(*m_grid, row, state == FileState::kConverted && file < job.m_outputFiles.size()
                                   ? DecodeLocalName(QByteArray::fromStdString(job.m_outputFiles[file]))
                                   : QString());
    // A failed file's reason rests on its status cell as the cell's tip. The worker
    // wrote it before the file's slot ended.
    QString tip;
    if (state == FileState::kFailed) {
      const auto at = static_cast<size_t>(index);
      const std::string reason = at < job.m_failReasons.size() ? job.m_failReasons[at] : std::string();
      const int code = at < job.m_failCodes.size() ? job.m_failCodes[at] : 0;
      const QString technical = TechnicalText(reason);
      tip = FailureSentence(code, FailureStage::kConverting) + u'\n' +
            (technical.isEmpty() ? text::Tr(text::kFailReasonUnknown) : WrapText(technical));
    }
    if (state == FileState::kStopped) {
      const FileProgressSlot slot = job.FileSlot(index);
      const auto at = static_cast<size_t>(index);
      tip = StoppedTipText(slot.secondsDone, slot.secondsTotal, at < job.m_outputFiles.size() ? job.m_outputFiles[at] : "");
    }
    m_grid->SetItemTip(row, 4, tip);
  }
  if (!tick.statusCells.empty()) m_grid->Redraw(), KeepList();
  if (tick.jobComplete && m_dlgProgress.IsRunning()) {
    // The batch a crash cut off is complete: its rows convert again with the next.
    for (int r = 1; r < m_grid->GetRowCount(); ++r) SetRowKeptDone(*m_grid, r, false);
    m_resumedBatch = false;
    KillTimer(kMonitorTimer);
    OnStopRequested();
    NotifyJobEnd(folder, tick);
    m_platform.opener->Open(folder);
  }
}

// How many files were converted and how many failed, with an action that opens the
// output folder. Where no program opens folders, this is the sign the job ended.
void MainWindow::NotifyJobEnd(const QString& folder, const MonitorTick& tick) {
  if (!m_platform.notifier) return;
  int converted = 0, failed = 0;
  for (const auto& cell : tick.statusCells) (cell.second == FileState::kConverted ? converted : failed) += 1;
  FolderOpener* opener = m_platform.opener;
  m_platform.notifier->Notify(QCoreApplication::translate("tovanta", "转换完成"),
                              QCoreApplication::translate("tovanta", "已转换 %1 个文件，失败 %2 个", nullptr, converted)
                                  .arg(converted)
                                  .arg(failed),
                              QCoreApplication::translate("tovanta", "打开输出文件夹"),
                              [opener, folder] { opener->Open(folder); });
}

void MainWindow::OnBrowseOutputDir() {
  QString path = m_platform.folders->PickFolder(this, text::Tr(text::kBrowseTitle));
  if (path.isEmpty()) return;
  if (!path.endsWith(QChar(kPathSeparator))) path += QChar(kPathSeparator);
  m_outputDir->setText(path);
}

}  // namespace tovanta::ui
