// The file list commands of the main window: Add files, file information, Delete
// and Trim.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <utility>

#include "engine/av_util.h"
#include "engine/job_record.h"
#include "profiles/file_info.h"
#include "profiles/monitor.h"
#include "profiles/thread_plan.h"
#include "profiles/time_text.h"
#include "ui/framework/local_names.h"
#include "ui/framework/settings.h"
#include "ui/windows/failure_text.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"
#include "ui/windows/trim_dialog.h"

namespace tovanta::ui {

void MainWindow::OnAddFiles() {
  const auto picked =
      m_platform.files->PickFilesIn(this, QtFilterFromPairs(QString::fromUtf8(text::kMediaFilter)), m_pickerFolder);
  if (!picked) return;
  // The picker opens next time, in this run and the next, where these files are.
  if (!picked->isEmpty()) {
    m_pickerFolder = QFileInfo(picked->first()).absolutePath();
    if (m_platform.settings) {
      m_platform.settings->SetValue(QString::fromUtf8(setting::kPickerFolder), m_pickerFolder);
      m_platform.settings->Sync();
    }
  }
  AddFiles(*picked);
}

// Files dropped from a file manager take the same steps as picked ones.
void MainWindow::OnDropFiles(const QStringList& paths) { AddFiles(paths); }

void MainWindow::OpenFiles(const QStringList& paths) {
  if (m_quitting) return;
  // While a job's dialog is up, or its worker still finishing, they wait for its end.
  // So do they while the window asks whether to go on with a batch cut off.
  if (m_dlgProgress.HasWindow() || m_askingResume) {
    m_waitingFiles << paths;
    return;
  }
  AddFiles(paths);
}

namespace {
// The window's title while added files are read, in front of the title itself.
constexpr const char* kReadingFiles = QT_TRANSLATE_NOOP("texts", "正在读取文件…");
// Probes at once, as the plan lists files: a slow file does not hold up those after it.
int ProbeThreads() { return PlanProbeThreads(UsableCores(), 0, ProbePurpose::kList); }
}  // namespace

// The files are probed on background threads; each row appears once its file and every
// file before it have been probed, so the list keeps the order given.
void MainWindow::AddFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  if (!m_probes)
    m_probes = std::make_unique<ProbeQueue>(
        ProbeThreads(), [this](const ProbeQueue::Probed& probed) { OnFileProbed(probed); },
        [this] { OnProbesDone(); }, m_probeFunction);
  if (!IsProbing()) {
    // A waiting Convert's status stays in the title, in front of the title itself.
    m_titleBeforeProbe = m_convertWaiting ? m_titleBeforeWait : windowTitle();
    if (!m_convertWaiting) setWindowTitle(text::Tr(kReadingFiles) + QStringLiteral(" - ") + m_titleBeforeProbe);
    setCursor(Qt::BusyCursor);
  }
  m_focusPending = true;
  m_probes->Add(paths);
}

void MainWindow::OnFileProbed(const ProbeQueue::Probed& probed) {
  ConversionJob& job = TheProcessJob();
  if (!probed.emptyFolder) {
    job.m_probeFile = LocalPath(probed.path);
    ApplyProbeResult(probed.result, job);
  }
  // The rows of a kept list come back first, in their order.
  std::optional<KeptRow> kept;
  if (!m_restoring.empty() && m_restoring.front().path == probed.path)
    kept = std::move(m_restoring.front()), m_restoring.pop_front();
  if (probed.emptyFolder) {
    // Said with the batch's refused files; it adds no row.
    m_rejected << text::Tr(text::kFolderWithoutMedia).arg(DisplayName(probed.path));
  } else if (probed.result.code < 0) {
    // A rejected file leaves no row; its message waits for the batch's others.
    m_rejected << InvalidFileMessage(probed.path, probed.result.failCode, probed.result.failReason);
  } else {
    ShowFileInfo(probed.path);
    const int row = m_grid->GetRowCount();
    m_grid->SetRowCount(row + 1);
    m_grid->SetRowHeight(row, text::kRowHeight);
    const int64_t seconds = job.m_nDuration / 1000000;
    SetRowPath(*m_grid, row, probed.path);
    SetRowSubfolder(*m_grid, row, probed.subfolder);
    m_grid->SetItemText(row, 1, QString::fromStdString(FormatTimeText(static_cast<int32_t>(job.m_nStartSeconds))));
    const QString durationText = QString::fromStdString(DurationText(job.m_nDurationSeconds));
    m_grid->SetItemText(row, 2, durationText);
    // The end as first listed: a row whose end still reads so converts to the real end.
    m_grid->SetItemData(row, 2, durationText);
    m_grid->SetItemText(row, 3, QString::fromUtf8(text::kAddedRowLabel));
    m_grid->SetItemText(row, 4, ProfileText(kStatusReadyText));
    // An unknown duration (negative) counts as 0 seconds for the trim slider.
    m_grid->SetItemText(row, 5, QString::number(seconds < 0 ? 0 : seconds));
    SetRowFacts(row, probed.result);
    if (kept) ApplyKeptRow(row, *kept);
    // Once per batch, so a row the user picks meanwhile keeps the focus.
    if (m_focusPending) {
      m_focusPending = false;
      m_grid->SetFocusCell(1, 1);
      m_grid->SetSelectedRange(1, m_grid->GetFixedColumnCount(), 1, m_grid->GetColumnCount() - 1, true);
    }
    m_grid->Redraw();
  }
  // The kept rows are the first batch's: any left over (a file that became a folder) go.
  if (probed.lastOfBatch) m_restoring.clear(), UpdateSizeEstimate(), KeepList();
  // One message for all the files of the batch that were rejected.
  // The first few of them, so that the box fits the screen, and how many more.
  if (probed.lastOfBatch && !m_rejected.isEmpty()) {
    QStringList rejected = std::exchange(m_rejected, {});
    const qsizetype more = rejected.size() - text::kRejectedFilesListed;
    if (more > 0) {
      rejected.resize(text::kRejectedFilesListed);
      rejected << text::Tr(text::kRejectedFilesMore).arg(more);
    }
    ShowMessage(rejected.join(u"\n\n"));
  }
}

void MainWindow::OnProbesDone() {
  if (!m_titleBeforeProbe.isNull()) {
    // A waiting Convert keeps its own status in the title until it starts.
    if (!m_convertWaiting) setWindowTitle(m_titleBeforeProbe);
    m_titleBeforeProbe = QString();
    unsetCursor();
  }
  // A Convert that waited for these files starts once the hand-over has returned.
  if (m_convertWaiting) QTimer::singleShot(0, this, [this] { ResumeWaitingConvert(); });
}

QString MainWindow::InvalidFileMessage(const QString& path, int code, const std::string& reason) const {
  QString message = text::Tr(text::kInvalidFilePrefix) + DisplayName(path) + text::Tr(text::kInvalidFileSuffix);
  // Why, in the window's language, then the technical text on a line of its own.
  message += u'\n' + FailureSentence(code, FailureStage::kReading);
  const QString technical = TechnicalText(reason);
  if (!technical.isEmpty()) message += u'\n' + WrapText(technical);
  return message;
}

void MainWindow::ShowFileInfo(const QString& file) {
  const QString path = DisplayName(file);
  const FileInfo info = DescribeProbedFile(TheProcessJob());
  m_controls.As<Label>(ctl::kFileInfoRate)->setText(FileRateText(info));
  m_controls.As<Label>(ctl::kFileInfoSize)->setText(FileSizeText(info));
  // A long path is shortened in the middle to fit the box's caption; the whole path is
  // its tooltip and accessible description.
  auto* box = m_controls.As<QGroupBox>(ctl::kFileInfoBox);
  const int room = std::max(box->width() - 2 * box->fontMetrics().averageCharWidth() - 14, 20);
  box->setTitle(box->fontMetrics().elidedText(path, Qt::ElideMiddle, room));
  box->setToolTip(path);
  box->setAccessibleDescription(path);
}

// Probes the file on the window's thread; on success shows its figures in the
// information area, otherwise shows the message for it.
bool MainWindow::ProbeAndShow(const QString& path) {
  ConversionJob& job = TheProcessJob();
  job.m_probeFile = LocalPath(path);
  if (ProbeMediaFile(job) < 0) {
    ShowMessage(InvalidFileMessage(path, job.m_probeFailCode, job.m_probeFailReason));
    return false;
  }
  ShowFileInfo(path);
  return true;
}

void MainWindow::OnGridClick(int row, int) {
  if (row <= 0) return;
  ProbeAndShow(RowPath(*m_grid, row));
}

void MainWindow::OnDeleteFile() {
  const CellId focus = m_grid->GetFocusCell();
  QList<int> rows = m_grid->GetSelectedRows();
  if (rows.isEmpty() && focus.row > 0) rows << focus.row;
  if (rows.isEmpty()) return;
  // From the bottom up, so the rows still to go keep their numbers.
  for (auto r = rows.crbegin(); r != rows.crend(); ++r) m_grid->DeleteRow(*r);
  KeepList();
  // The row that came after the first deleted one, else the new last row, so the next
  // Delete goes on down the list.
  const int next = std::min(rows.first(), m_grid->GetRowCount() - 1);
  if (next > 0) {
    m_grid->SetFocusCell(next, std::max(focus.col, 1));
    m_grid->SetSelectedRange(next, m_grid->GetFixedColumnCount(), next, m_grid->GetColumnCount() - 1);
  }
  UpdateSizeEstimate();
  m_grid->Redraw();
}

void MainWindow::OnClearList() {
  m_grid->SetRowCount(1);
  KeepList();
  UpdateSizeEstimate();
  m_grid->Redraw();
}

// The dialog works on the row's texts; on OK its start and end go back into the row.
void MainWindow::OnTrim() {
  m_trimRow = m_grid->GetFocusCell().row;
  if (m_trimRow <= 0) {
    ShowMessage(text::Tr(text::kSelectTrimFile));
    return;
  }
  const int row = m_trimRow;
  TrimDialog trim({m_grid->GetItemText(row, 0), m_grid->GetItemText(row, 1), m_grid->GetItemText(row, 2),
                   m_grid->GetItemText(row, 5)},
                  this);
  if (trim.DoModal() != QDialog::Accepted) return;
  m_grid->SetItemText(row, 1, trim.Start());
  m_grid->SetItemText(row, 2, trim.End());
  // Another range: the row's earlier output is not its output any more.
  SetRowOutput(*m_grid, row, QString());
  SetRowKeptDone(*m_grid, row, false);
  KeepList();
  UpdateSizeEstimate();
  m_grid->Redraw();
}

}  // namespace tovanta::ui
