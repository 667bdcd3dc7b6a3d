// The Convert command, the progress monitor that the timer runs, and Browse.
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>
#include <cstring>

#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "profiles/monitor.h"
#include "ui/framework/output_folder.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {

void MainWindow::OnConvert() {
  ConversionJob& job = TheProcessJob();
  // An earlier job's worker may still be finishing a stopped file.
  job.WaitForWorker();

  JobRequest request;
  for (int r = 1; r < m_grid->GetRowCount(); ++r) {
    FileRow row;
    row.path = m_grid->GetItemText(r, 0).toStdString();
    row.startText = m_grid->GetItemText(r, 1).toStdString();
    row.endText = m_grid->GetItemText(r, 2).toStdString();
    row.durationText = m_grid->GetItemData(r, 2).toStdString();
    request.rows.push_back(std::move(row));
  }
  request.outputFolder = m_outputDir->text().toStdString();
  request.type = m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex();
  for (int l = 0; l < kListCount; ++l) request.positions[l] = ListOf(static_cast<ParamList>(l))->currentIndex();

  // The folder is made ready only where the assembly would go on to create it: with
  // rows to convert, not too many, and a text other than a lone separator.
  const bool folderUsed = !request.rows.empty() && request.rows.size() <= static_cast<size_t>(kMaxFiles) &&
                          request.outputFolder != std::string(1, kPathSeparator);
  if (folderUsed && !OutputFolderReady(m_outputDir->text())) return;

  switch (AssembleJob(job, request)) {
    case AssembleResult::kNoFiles:
      ShowMessage(QString::fromUtf8(kMsgNoFiles));
      return;
    case AssembleResult::kTooManyFiles:
      ShowMessage(QString::fromUtf8(kMsgTooManyFiles));
      return;
    case AssembleResult::kFolderIgnored:
      return;
    case AssembleResult::kReady:
      break;
  }

  if (m_progress.IsRunning()) return;
  // The window comes first, so SDL_WINDOWID names its preview frame before the worker
  // starts. Under any other platform than X11 the id would mean nothing to SDL.
  m_progress.Create(this);
  job.m_bPreview = QGuiApplication::platformName() == QStringLiteral("xcb");
  job.StartWorker();
  SetTimer(kMonitorTimer, 300);
  m_progress.DoModal();
  // The worker has ended: every status is final.
  if (!m_quitting) ReportFailures();
}

bool MainWindow::OutputFolderReady(const QString& folder) {
  const OutputFolderCheck check = PrepareOutputFolder(folder);
  const QString reason = QString::fromLocal8Bit(std::strerror(check.error));
  switch (check.problem) {
    case OutputFolderCheck::kReady:
      return true;
    case OutputFolderCheck::kEmpty:
      ShowMessage(QString::fromUtf8(text::kOutputDirEmpty));
      return false;
    case OutputFolderCheck::kCannotCreate:
      ShowMessage(QString::fromUtf8(text::kOutputDirCannotCreate) + folder + u'\n' + reason);
      return false;
    case OutputFolderCheck::kNotWritable:
      ShowMessage(QString::fromUtf8(text::kOutputDirNotWritable) + folder + u'\n' + reason);
      return false;
  }
  return false;
}

// One message for the whole job: how many files failed, then "name: reason" for the
// first few of them.
void MainWindow::ReportFailures() {
  const ConversionJob& job = TheProcessJob();
  const int handled = std::clamp(job.m_nCurrentFile.load(std::memory_order_acquire), 0, job.m_nFileCount);
  QStringList lines;
  int failed = 0;
  for (int i = 0; i < handled; ++i) {
    if (job.m_byFileStatus[i] != kStatusFailed) continue;
    if (++failed > text::kFailedFilesListed) continue;
    const auto at = static_cast<size_t>(i);
    const QString name = at < job.m_inputFiles.size() ? QFileInfo(QString::fromStdString(job.m_inputFiles[at])).fileName()
                                                      : QString();
    const std::string reason = at < job.m_failReasons.size() ? job.m_failReasons[at] : std::string();
    lines << name + QStringLiteral(": ") +
                 (reason.empty() ? QString::fromUtf8(text::kFailReasonUnknown) : QString::fromStdString(reason));
  }
  if (failed == 0) return;
  lines.prepend(QString::fromUtf8(text::kFailedFilesHead).arg(failed));
  if (failed > text::kFailedFilesListed)
    lines << QString::fromUtf8(text::kFailedFilesMore).arg(failed - text::kFailedFilesListed);
  ShowMessage(lines.join(u'\n'));
}

void MainWindow::OnTimer(int) {
  const ConversionJob& job = TheProcessJob();
  std::vector<std::string> rowPaths;
  for (int r = 1; r < m_grid->GetRowCount(); ++r) rowPaths.push_back(m_grid->GetItemText(r, 0).toStdString());
  const MonitorTick tick = ComputeMonitorTick(job, rowPaths);

  if (m_progress.HasWindow()) {
    if (tick.fileLineChanged) m_progress.m_labelFile->setText(QString::fromStdString(tick.fileLine));
    m_progress.m_labelTotal->setText(QString::fromStdString(tick.totalLine));
    m_progress.m_progressTotal->setValue(std::clamp(tick.totalBar, 0, 100));
    if (tick.fileBar >= 0 && tick.fileBar <= 100) m_progress.m_progressFile->setValue(tick.fileBar);
  }
  const QString folder = m_outputDir->text();
  if (tick.stopRequested) {
    KillTimer(kMonitorTimer);
    m_progress.OnStop();
  }
  for (const auto& [index, status] : tick.statusCells) {
    m_grid->SetItemText(index + 1, 4, QString::fromStdString(status));
    // A failed file's reason rests on its status cell as the cell's tip. The worker
    // wrote it before it moved past the file, as it did the status.
    QString tip;
    if (job.m_byFileStatus[index] == kStatusFailed) {
      const auto at = static_cast<size_t>(index);
      const std::string reason = at < job.m_failReasons.size() ? job.m_failReasons[at] : std::string();
      tip = reason.empty() ? QString::fromUtf8(text::kFailReasonUnknown) : QString::fromStdString(reason);
    }
    m_grid->SetItemTip(index + 1, 4, tip);
  }
  if (!tick.statusCells.empty()) m_grid->Redraw();
  if (tick.jobComplete) {
    KillTimer(kMonitorTimer);
    m_progress.OnStop();
    m_platform.opener->Open(folder);
  }
}

void MainWindow::OnBrowseOutputDir() {
  QString path = m_platform.folders->PickFolder(this, QString::fromUtf8(text::kBrowseTitle));
  if (path.isEmpty()) return;
  if (!path.endsWith(QChar(kPathSeparator))) path += QChar(kPathSeparator);
  m_outputDir->setText(path);
}

}  // namespace tovanta::ui
