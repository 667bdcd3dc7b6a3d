/*
 * Lets the user move the start and end of one grid row on a slider and writes the result back as
 * time texts. Events go through kMessageMap: showing the dialog loads the row, slider moves
 * rewrite the labels, and OK copies the labels into the grid. m_pMainDlg must be set before
 * DoModal, since the show handler reads the grid and m_nTrimRow through it.
 */
#include "ui/trim_dlg.h"

#include <QLabel>
#include <cmath>

#include "profiles/time_text.h"
#include "ui/tovanta_dlg.h"

namespace tovanta::ui {

const MessageEntry<CAboutDlg> CAboutDlg::kMessageMap[] = {
    {1, Event::kClicked, &CAboutDlg::OnBnClickedOk},
    {2, Event::kClicked, &CAboutDlg::OnBnClickedCancel},
    {kSelf, Event::kClose, &CAboutDlg::OnBnClickedCancel},
    {kSelf, Event::kShow, &CAboutDlg::OnShowWindow},
    {1020, Event::kRangeChanged, &CAboutDlg::OnRangeChanged},
};

MessageMap<CAboutDlg> CAboutDlg::Map() { return kMessageMap; }

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  m_controls.Build(this, res::Dialog(res::kIddTrim));
  m_controls.Wire(*this, Map());
  m_slider = m_controls.As<RangeSlider>(1020);
}

QString CAboutDlg::Text(int id) const { return m_controls.As<QLabel>(id)->text(); }
void CAboutDlg::SetText(int id, const QString& text) { m_controls.As<QLabel>(id)->setText(text); }

namespace {
QString TimeText(long long seconds) { return QString::fromStdString(FormatTimeText(static_cast<int32_t>(seconds))); }
int32_t Parse(const QString& text) { return ParseTimeText(text.toStdString()); }
// The leading integer of a text; anything else gives 0.
long long LeadingInteger(const QString& text) {
  const QByteArray s = text.trimmed().toLatin1();
  return std::strtoll(s.constData(), nullptr, 10);
}
}  // namespace

void CAboutDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Dispatch(*this, Map(), kSelf, Event::kShow);
}

void CAboutDlg::reject() { Dispatch(*this, Map(), kSelf, Event::kClose); }

void CAboutDlg::OnShowWindow() {
  const GridCtrl* grid = m_pMainDlg->m_Grid;
  const int row = m_pMainDlg->m_nTrimRow;
  const int32_t start = Parse(grid->GetItemText(row, 1));
  const int32_t end = Parse(grid->GetItemText(row, 2));
  const long long duration = LeadingInteger(grid->GetItemText(row, 5));
  SetText(1021, grid->GetItemText(row, 0));
  // The limits come before the range because SetRange clamps to the limits in force: under old
  // limits of 0 to 10, an end of 90 would become 10. Both calls can emit RangeChanged, so the
  // labels are written after them.
  m_slider->SetMinMax(0.0, static_cast<double>(duration));
  m_slider->SetRange(start, end);
  SetText(1023, grid->GetItemText(row, 1));
  SetText(1024, grid->GetItemText(row, 2));
  SetText(1022, TimeText(duration));
  SetText(1025, TimeText(static_cast<long long>(end) - start));
}

long CAboutDlg::OnRangeChanged(long, long) {
  double left = 0, right = 0;
  m_slider->GetRange(left, right);
  SetText(1023, TimeText(static_cast<long long>(std::trunc(left))));
  SetText(1024, TimeText(static_cast<long long>(std::trunc(right))));
  // Taken from the two shown texts so that the labels agree: 10.7 and 20.2 show as 10 and 20
  // seconds and give 10, where the raw difference of 9.5 would give 9.
  SetText(1025, TimeText(static_cast<long long>(Parse(Text(1024))) - Parse(Text(1023))));
  return 0;
}

void CAboutDlg::OnBnClickedOk() {
  GridCtrl* grid = m_pMainDlg->m_Grid;
  const int row = m_pMainDlg->m_nTrimRow;
  grid->SetItemText(row, 1, Text(1023));
  grid->SetItemText(row, 2, Text(1024));
  grid->Redraw();
  accept();
}

// Calls done() directly, because reject() dispatches the close event, which leads back to this
// handler.
void CAboutDlg::OnBnClickedCancel() { done(QDialog::Rejected); }

}  // namespace tovanta::ui
