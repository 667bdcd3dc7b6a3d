// The estimated output sizes of the file list: each row's on its tip, the list's total
// beside the list. They follow the type and its parameters, the rows and their ranges.
#include <QComboBox>
#include <QLabel>

#include "profiles/size_estimate.h"
#include "profiles/time_text.h"
#include "ui/windows/main_window.h"
#include "ui/windows/texts.h"

namespace tovanta::ui {
namespace {

constexpr const char* kRowEstimate = QT_TRANSLATE_NOOP("texts", "预计输出大小: %1");
constexpr const char* kTotalEstimate = QT_TRANSLATE_NOOP("texts", "共约 %1");
constexpr const char* kTotalEstimateName = QT_TRANSLATE_NOOP("texts", "预计输出总大小");
constexpr const char* kKilobytes = QT_TRANSLATE_NOOP("texts", "%1 KB");
constexpr const char* kMegabytes = QT_TRANSLATE_NOOP("texts", "%1 MB");
constexpr const char* kGigabytes = QT_TRANSLATE_NOOP("texts", "%1 GB");

// The column whose data keeps a row's source facts for the estimate: "rate video audio".
constexpr int kFactsColumn = 3;

}  // namespace

QString MainWindow::SizeText(int64_t bytes) {
  const double kb = double(bytes) / 1000.0;
  if (kb < 1000.0) return text::Tr(kKilobytes).arg(std::max<int64_t>(1, std::llround(kb)));
  if (kb < 1e6) return text::Tr(kMegabytes).arg(kb / 1000.0, 0, 'f', kb < 1e4 ? 1 : 0);
  return text::Tr(kGigabytes).arg(kb / 1e6, 0, 'f', 2);
}

void MainWindow::SetRowFacts(int row, const ProbeResult& probed) {
  const double rate = probed.frameRateDen > 0 ? double(probed.frameRateNum) / probed.frameRateDen : 0.0;
  m_grid->SetItemData(row, kFactsColumn, QStringLiteral("%1 %2 %3").arg(rate).arg(probed.videoStream >= 0 ? 1 : 0)
                                             .arg(probed.audioStream >= 0 ? 1 : 0));
}

void MainWindow::UpdateSizeEstimate() {
  if (!m_grid || !m_sizeTotal) return;
  std::array<int, kListCount> positions{};
  for (int l = 0; l < kListCount; ++l) positions[l] = ListOf(static_cast<ParamList>(l))->currentIndex();
  const int type = m_controls.As<QComboBox>(ctl::kConvertType)->currentIndex();
  const OutputSizeSettings chosen = OutputSizeSettingsFor(type, positions);
  int64_t total = 0;
  for (int row = 1; row < m_grid->GetRowCount(); ++row) {
    OutputSizeSettings s = chosen;
    // A row without facts (none kept) counts as 25 pictures a second with both streams.
    const QStringList facts = m_grid->GetItemData(row, kFactsColumn).split(u' ');
    if (facts.size() == 3) {
      if (s.frameRate <= 0.0) s.frameRate = facts[0].toDouble();
      s.video = s.video && facts[1] == u'1';
      s.audio = facts[2] == u'1';
    }
    const double start = ParseTimeText(m_grid->GetItemText(row, 1).toStdString());
    const double end = ParseTimeText(m_grid->GetItemText(row, 2).toStdString());
    const int64_t bytes = EstimateOutputBytes(s, end - start);
    total += bytes;
    const QString tip = text::Tr(kRowEstimate).arg(SizeText(bytes));
    for (int col = 0; col < 4; ++col) m_grid->SetItemTip(row, col, tip);
  }
  const bool any = m_grid->GetRowCount() > 1;
  m_sizeTotal->setText(any ? text::Tr(kTotalEstimate).arg(SizeText(total)) : QString());
  m_sizeTotal->setToolTip(any ? text::Tr(kRowEstimate).arg(SizeText(total)) : QString());
  m_sizeTotal->setAccessibleName(text::Tr(kTotalEstimateName));
}

}  // namespace tovanta::ui
