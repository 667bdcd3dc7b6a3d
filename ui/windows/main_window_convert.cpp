// The Convert command, the progress monitor that the timer runs, and Browse.
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <algorithm>

#include "engine/job_record.h"
#include "profiles/job_assembly.h"
#include "profiles/monitor.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {

void MainWindow::OnConvert() {
  ConversionJob& job = TheProcessJob();
  // An earlier job's worker may still be finishing a stopped file.
  job.WaitForWorker();

  JobRequest request;
  for (int r = 1; r < m_grid->GetRowCount(); ++r)
    request.rows.push_back({m_grid->GetItemText(r, 0).toStdString(), m_grid->GetItemText(r, 1).toStdString(),
                            m_grid->GetItemText(r, 2).toStdString()});
  request.outputFolder = m_outputDir->text().toStdString();
  request.type = m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex();
  for (int l = 0; l < kListCount; ++l) request.positions[l] = ListOf(static_cast<ParamList>(l))->currentIndex();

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
  for (const auto& [index, status] : tick.statusCells) m_grid->SetItemText(index + 1, 4, QString::fromStdString(status));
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
