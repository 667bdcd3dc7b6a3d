// The window's list kept on disk while it runs, and taking up a batch that a crash, a
// kill or a logout cut off.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <algorithm>
#include <utility>

#include "engine/job_record.h"
#include "profiles/time_text.h"
#include "ui/framework/list_store.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui/windows/texts.h"
#include "ui/windows/translation.h"

namespace tovanta::ui {

namespace {

// The longest a change waits to be written.
constexpr qint64 kMaxKeepDelayMs = 2000;

// A time text as the window writes it ("00:01:15"); -1 for anything else.
int32_t CanonicalSeconds(const QString& text) {
  const int32_t seconds = ParseTimeText(text.toStdString());
  return seconds >= 0 && QString::fromStdString(FormatTimeText(seconds)) == text ? seconds : -1;
}

}  // namespace

void MainWindow::OpenKeptList() {
  // Without a store, or where another window of this user holds it (a start that could
  // not hand its files over), this window keeps nothing.
  ListStore* store = m_platform.lists;
  if (!store || !store->Claim()) return;
  m_store = store;
  m_keepTimer.setSingleShot(true);
  m_keepTimer.setInterval(0);
  connect(&m_keepTimer, &QTimer::timeout, this, &MainWindow::WriteKeptList);
  std::optional<KeptList> kept = store->Load();
  // A list left without a running job (the window ended while idle) is not taken up.
  if (!kept || !kept->jobRunning || kept->rows.empty()) {
    store->Discard();
    return;
  }
  m_askingResume = true;
  // Once the window runs, ahead of the files of the command line, which wait for the answer.
  QTimer::singleShot(0, this, [this, list = std::move(*kept)] { AskToResume(list); });
}

void MainWindow::AskToResume(const KeptList& kept) {
  const bool resume = m_platform.messages->Question(this, text::Tr(text::kResumeQuestion));
  m_askingResume = false;
  // A signal that closed the window meanwhile leaves the list for the next start.
  if (m_quitting || !m_store) return;
  if (!resume) {
    m_store->Discard();
  } else {
    m_resumedBatch = true;
    // The choices, where the window still offers them; the rows as files added again:
    // each is probed as Add does, and a file that is gone is reported as Add reports it.
    auto* types = m_controls.As<QComboBox>(ctl::kConvertType);
    if (kept.type >= 0 && kept.type < types->count() && kept.type != types->currentIndex()) {
      types->setCurrentIndex(kept.type);
      OnSelchangeConvertType();
    }
    for (int l = 0; l < kListCount; ++l) {
      QComboBox* combo = ListOf(static_cast<ParamList>(l));
      const int at = kept.lists[static_cast<size_t>(l)];
      if (at >= 0 && at < combo->count()) combo->setCurrentIndex(at);
    }
    auto* shapes = m_controls.As<QComboBox>(ctl::kPictureShape);
    if (kept.shape >= 0 && kept.shape < shapes->count()) shapes->setCurrentIndex(kept.shape);
    if (!kept.outputFolder.isEmpty()) m_outputDir->setText(kept.outputFolder);
    // A name that is a folder now would add the whole tree under it: it is left out.
    QStringList paths;
    for (const KeptRow& row : kept.rows) {
      if (QFileInfo(row.path).isDir()) continue;
      paths << row.path;
      m_restoring.push_back(row);
    }
    AddFiles(paths);
  }
  const QStringList waiting = std::exchange(m_waitingFiles, {});
  if (!waiting.isEmpty()) AddFiles(waiting);
}

// The row as Add made it gets what was kept, where the file still has the duration it
// was listed with (else it is another file now, and stays as added).
void MainWindow::ApplyKeptRow(int row, const KeptRow& kept) {
  const QString duration = m_grid->GetItemData(row, 2);
  if (kept.duration != duration) return;
  SetRowSubfolder(*m_grid, row, kept.subfolder);
  const int32_t total = ParseTimeText(duration.toStdString());
  const int32_t start = CanonicalSeconds(kept.start);
  const int32_t end = kept.end == duration ? total : CanonicalSeconds(kept.end);
  const bool endFits = kept.end == duration || (end >= 0 && (total < 0 || end <= total));
  if (start >= 0 && endFits && (end < 0 || start <= end)) {
    m_grid->SetItemText(row, 1, kept.start);
    m_grid->SetItemText(row, 2, kept.end);
  }
  if (kept.done) {
    m_grid->SetItemText(row, 4, FileStatusText(FileState::kConverted));
    m_grid->SetItemTip(row, 4, DisplayName(kept.output));
    SetRowOutput(*m_grid, row, kept.output);
    SetRowKeptDone(*m_grid, row, true);
  }
}

void MainWindow::KeepList() {
  if (m_store && !m_askingResume && !m_keepTimer.isActive()) m_keepTimer.start();
}

void MainWindow::WriteKeptList() {
  m_keepTimer.stop();
  // While the question is up, and until its rows are all listed again, the kept list
  // is the one asked about.
  if (!m_store || m_askingResume || !m_restoring.empty()) return;
  KeptList list;
  for (int r = 1; r < m_grid->GetRowCount(); ++r) {
    KeptRow row;
    row.path = RowPath(*m_grid, r);
    row.start = m_grid->GetItemText(r, 1);
    row.end = m_grid->GetItemText(r, 2);
    row.duration = m_grid->GetItemData(r, 2);
    row.subfolder = RowSubfolder(*m_grid, r);
    row.output = RowOutput(*m_grid, r);
    row.done = !row.output.isEmpty();
    list.rows.push_back(std::move(row));
  }
  list.outputFolder = m_outputDir->text();
  list.type = m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex();
  for (int l = 0; l < kListCount; ++l) list.lists[static_cast<size_t>(l)] = ListOf(static_cast<ParamList>(l))->currentIndex();
  list.shape = m_controls.As<QComboBox>(ctl::kPictureShape)->currentIndex();
  list.jobRunning = m_dlgProgress.HasWindow() || m_resumedBatch;
  QElapsedTimer took;
  took.start();
  m_store->Save(list);
  // A long list takes long to write (9999 rows: about 0.1 s): the next write waits four
  // times as long, so that the window spends at most a fifth of its time on it.
  m_keepTimer.setInterval(static_cast<int>(std::min<qint64>(4 * took.elapsed(), kMaxKeepDelayMs)));
}

void MainWindow::CloseKeptList() {
  if (!m_store) return;
  // A signal (a logout, a kill) that ends a job or a batch taken up again: the next
  // start asks whether to go on. Where the question is unanswered, or the kept rows are
  // still being read, the list stays as it was.
  const bool asIs = m_quitting && (m_askingResume || !m_restoring.empty());
  if (!asIs && m_quitting && (m_dlgProgress.HasWindow() || m_resumedBatch)) WriteKeptList();
  else if (!asIs) m_store->Discard();
  // Nothing later (the stopped worker's end) writes over it.
  m_keepTimer.stop();
  m_store = nullptr;
}

std::vector<int> MainWindow::RowsToConvert() {
  std::vector<int> rows;
  for (int r = 1; r < m_grid->GetRowCount(); ++r)
    if (!RowKeptDone(*m_grid, r)) rows.push_back(r);
  // Every row of a batch taken up again was converted: the list converts as a whole,
  // as any converted list does.
  if (rows.empty())
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
      SetRowKeptDone(*m_grid, r, false);
      rows.push_back(r);
    }
  return rows;
}

int MainWindow::JobRow(int index) const {
  if (m_jobRows.empty()) return index + 1;  // no Convert of this window assembled the job
  return index >= 0 && static_cast<size_t>(index) < m_jobRows.size() ? m_jobRows[static_cast<size_t>(index)] : -1;
}

}  // namespace tovanta::ui
