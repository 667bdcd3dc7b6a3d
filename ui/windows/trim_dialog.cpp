#include "ui/windows/trim_dialog.h"

#include <QLabel>
#include <cmath>

#include "profiles/time_text.h"
#include "ui/widgets/label.h"

namespace tovanta::ui {

const MessageEntry<TrimDialog> TrimDialog::kMessageMap[] = {
    {ctl::kOk, Event::kClicked, &TrimDialog::OnBnClickedOk},
    {ctl::kCancel, Event::kClicked, &TrimDialog::OnBnClickedCancel},
    {kSelf, Event::kClose, &TrimDialog::OnBnClickedCancel},
    {kSelf, Event::kShow, &TrimDialog::OnShowWindow},
    {ctl::kTrimSlider, Event::kRangeChanged, &TrimDialog::OnRangeChanged},
};

MessageMap<TrimDialog> TrimDialog::Map() { return kMessageMap; }

TrimDialog::TrimDialog(const TrimRowTexts& row, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_row(row) {
  m_controls.Build(this, res::Dialog(res::kIddTrim));
  m_controls.Wire(*this, Map());
  m_slider = m_controls.As<RangeSlider>(ctl::kTrimSlider);
}

QString TrimDialog::Text(int id) const { return m_controls.As<QLabel>(id)->text(); }
void TrimDialog::SetText(int id, const QString& text) { m_controls.As<Label>(id)->setText(text); }
QString TrimDialog::Start() const { return Text(ctl::kTrimStart); }
QString TrimDialog::End() const { return Text(ctl::kTrimEnd); }

namespace {
QString TimeText(long long seconds) { return QString::fromStdString(FormatTimeText(static_cast<int32_t>(seconds))); }
int32_t Parse(const QString& text) { return ParseTimeText(text.toStdString()); }
// The leading integer of a text; anything else gives 0.
long long LeadingInteger(const QString& text) {
  const QByteArray s = text.trimmed().toLatin1();
  return std::strtoll(s.constData(), nullptr, 10);
}
}  // namespace

void TrimDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Dispatch(*this, Map(), kSelf, Event::kShow);
}

void TrimDialog::reject() { Dispatch(*this, Map(), kSelf, Event::kClose); }

void TrimDialog::OnShowWindow() {
  const int32_t start = Parse(m_row.start);
  const int32_t end = Parse(m_row.end);
  const long long duration = LeadingInteger(m_row.duration);
  SetText(ctl::kTrimTitle, m_row.path);
  m_slider->SetMinMax(0.0, static_cast<double>(duration));
  m_slider->SetRange(start, end);
  SetText(ctl::kTrimStart, m_row.start);
  SetText(ctl::kTrimEnd, m_row.end);
  SetText(ctl::kTrimDuration, TimeText(duration));
  SetText(ctl::kTrimLength, TimeText(static_cast<long long>(end) - start));
}

long TrimDialog::OnRangeChanged(long, long) {
  double left = 0, right = 0;
  m_slider->GetRange(left, right);
  SetText(ctl::kTrimStart, TimeText(static_cast<long long>(std::trunc(left))));
  SetText(ctl::kTrimEnd, TimeText(static_cast<long long>(std::trunc(right))));
  SetText(ctl::kTrimLength, TimeText(static_cast<long long>(Parse(End())) - Parse(Start())));
  return 0;
}

void TrimDialog::OnBnClickedOk() { accept(); }

void TrimDialog::OnBnClickedCancel() { done(QDialog::Rejected); }

}  // namespace tovanta::ui
