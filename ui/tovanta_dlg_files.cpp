// The file list commands of the main window: Add files, file information, Delete
// and Trim.
#include <QGroupBox>
#include <QLabel>

#include "engine/job_record.h"
#include "profiles/file_info.h"
#include "profiles/monitor.h"
#include "profiles/time_text.h"
#include "ui/texts.h"
#include "ui/tovanta_dlg.h"
#include "ui/trim_dlg.h"

namespace tovanta::ui {

void CTovantaDlg::OnAddFiles() {
  const auto picked = m_platform.files->PickFiles(this, QtFilterFromPairs(QString::fromUtf8(text::kMediaFilter)));
  if (!picked) return;
  AddFiles(*picked);
}

// Files dropped from a file manager take the same steps as picked ones.
void CTovantaDlg::OnDropFiles(const QStringList& paths) { AddFiles(paths); }

void CTovantaDlg::AddFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    const int row = m_Grid->GetRowCount();
    m_Grid->SetRowCount(row + 1);
    m_Grid->SetRowHeight(row, text::kRowHeight);
    if (!ProbeAndShow(path)) {
      // A rejected file leaves no row behind: the record holds no figures of its own.
      m_Grid->DeleteRow(row);
      m_Grid->Redraw();
      continue;
    }
    const ConversionJob& job = TheProcessJob();
    const int64_t seconds = job.m_nDuration / 1000000;
    m_Grid->SetItemText(row, 0, path);
    m_Grid->SetItemText(row, 1, QString::fromStdString(FormatTimeText(static_cast<int32_t>(job.m_nStartSeconds))));
    m_Grid->SetItemText(row, 2, QString::fromStdString(DurationText(job.m_nDurationSeconds)));
    m_Grid->SetItemText(row, 3, QString::fromUtf8(text::kAddedRowLabel));
    m_Grid->SetItemText(row, 4, QString::fromUtf8(kStatusReadyText));
    // An unknown duration (negative) counts as 0 seconds for the trim slider.
    m_Grid->SetItemText(row, 5, QString::number(seconds < 0 ? 0 : seconds));
    m_Grid->SetFocusCell(1, 1);
    m_Grid->SetSelectedRange(1, m_Grid->GetFixedColumnCount(), 1, m_Grid->GetColumnCount() - 1, true);
  }
}

// Probes the file; on success shows its figures in the information area, otherwise
// shows the message for it.
bool CTovantaDlg::ProbeAndShow(const QString& path) {
  ConversionJob& job = TheProcessJob();
  job.m_probeFile = path.toStdString();
  if (ProbeMediaFile(job) < 0) {
    ShowMessage(QString::fromUtf8(text::kInvalidFilePrefix) + path + QString::fromUtf8(text::kInvalidFileSuffix));
    return false;
  }
  const FileInfoLines info = DescribeProbedFile(job);
  m_controls.As<QLabel>(1027)->setText(QString::fromStdString(info.rateAndDuration));
  m_controls.As<QLabel>(1026)->setText(QString::fromStdString(info.frameSize));
  m_controls.As<QGroupBox>(1028)->setTitle(path);
  return true;
}

void CTovantaDlg::OnGridClick(int row, int) {
  if (row <= 0) return;
  ProbeAndShow(m_Grid->GetItemText(row, 0));
}

void CTovantaDlg::OnDeleteFile() {
  const CellId focus = m_Grid->GetFocusCell();
  if (focus.row < 0) return;
  m_Grid->DeleteRow(focus.row);
  m_Grid->Redraw();
}

void CTovantaDlg::OnTrim() {
  m_nTrimRow = m_Grid->GetFocusCell().row;
  if (m_nTrimRow > 0) {
    CAboutDlg trim(this);
    trim.m_pMainDlg = this;
    trim.DoModal();
  } else {
    ShowMessage(QString::fromUtf8(text::kSelectTrimFile));
  }
}

}  // namespace tovanta::ui
