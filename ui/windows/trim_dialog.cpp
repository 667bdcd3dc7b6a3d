/*
 * Lets the user choose a start and an end time with a two-handled slider or by typing into two
 * boxes. Showing the dialog fills it from the row's texts. After that the slider holds the range:
 * a moved handle and a typed time both end in OnRangeChanged, which rewrites the boxes and the
 * length from the handles. Start and End read the boxes, so they give what the user last saw
 * there.
 */
#include "ui/windows/trim_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <optional>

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
  m_slider->SetKeySteps(1.0, 10.0);  // seconds
  // The lambda holds its own copy of id, since the loop variable is gone when the signal comes.
  // editingFinished comes on Enter and on loss of focus.
  for (int id : {ctl::kTrimStart, ctl::kTrimEnd})
    connect(m_controls.As<QLineEdit>(id), &QLineEdit::editingFinished, this, [this, id] { OnTimeTyped(id); });
}

// The boxes lose the focus when the dialog is hidden on its way out, after its own
// members are gone: their editing must not reach it then.
TrimDialog::~TrimDialog() {
  for (int id : {ctl::kTrimStart, ctl::kTrimEnd})
    if (QWidget* edit = m_controls.Get(id)) edit->disconnect(this);
}

QString TrimDialog::Text(int id) const {
  if (auto* edit = m_controls.As<QLineEdit>(id)) return edit->text();
  return m_controls.As<QLabel>(id)->text();
}
void TrimDialog::SetText(int id, const QString& text) {
  // QLineEdit::setText also clears the modified flag, so OnTimeTyped can tell the user's typing
  // from texts written here.
  if (auto* edit = m_controls.As<QLineEdit>(id)) edit->setText(text);
  else m_controls.As<Label>(id)->setText(text);
}
QString TrimDialog::Start() const { return Text(ctl::kTrimStart); }
QString TrimDialog::End() const { return Text(ctl::kTrimEnd); }

namespace {
QString TimeText(long long seconds) { return QString::fromStdString(FormatTimeText(static_cast<int32_t>(seconds))); }
int32_t Parse(const QString& text) { return ParseTimeText(text.toStdString()); }
// A typed time: hh:mm:ss (or mm:ss), minutes and seconds below 60; nothing for any other
// text.
std::optional<long long> TypedSeconds(const QString& text) {
  // The hours are optional. The digit limits keep the largest result, 9999:59:59, at 35999999
  // seconds, well within the int32_t that TimeText casts to.
  static const QRegularExpression time(QStringLiteral("^\\s*(?:(\\d{1,4}):)?(\\d{1,2}):(\\d{1,2})\\s*$"));
  const QRegularExpressionMatch m = time.match(text);
  if (!m.hasMatch()) return std::nullopt;
  // Absent hours are captured as an empty string, which converts to 0: "1:30" gives (0 * 60 + 1) *
  // 60 + 30 = 90.
  const long long h = m.captured(1).toLongLong(), min = m.captured(2).toLongLong(), sec = m.captured(3).toLongLong();
  if (min >= 60 || sec >= 60) return std::nullopt;
  return (h * 60 + min) * 60 + sec;
}
// The leading integer of a text; anything else gives 0.
long long LeadingInteger(const QString& text) {
  const QByteArray s = text.trimmed().toLatin1();
  // strtoll stops at the first character that is not part of the number, so "125.8" gives 125.
  return std::strtoll(s.constData(), nullptr, 10);
}
}  // namespace

void TrimDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Dispatch(*this, Map(), kSelf, Event::kShow);
}

// QDialog calls this for Esc and the close box, so both take the message map's route to
// OnBnClickedCancel.
void TrimDialog::reject() { Dispatch(*this, Map(), kSelf, Event::kClose); }

void TrimDialog::OnShowWindow() {
  const int32_t start = Parse(m_row.start);
  const int32_t end = Parse(m_row.end);
  const long long duration = LeadingInteger(m_row.duration);
  SetText(ctl::kTrimTitle, m_row.path);
  m_slider->SetMinMax(0.0, static_cast<double>(duration));
  m_slider->SetRange(start, end);
  // The boxes get the row's own texts, not times formatted from the slider. If nothing is touched,
  // OK finds both boxes unmodified and Start and End return these texts as they came.
  SetText(ctl::kTrimStart, m_row.start);
  SetText(ctl::kTrimEnd, m_row.end);
  SetText(ctl::kTrimDuration, TimeText(duration));
  SetText(ctl::kTrimLength, TimeText(static_cast<long long>(end) - start));
}

// The arguments are ignored and the handles read afresh, which lets OnTimeTyped call this with
// zeros.
long TrimDialog::OnRangeChanged(long, long) {
  double left = 0, right = 0;
  m_slider->GetRange(left, right);
  SetText(ctl::kTrimStart, TimeText(static_cast<long long>(std::trunc(left))));
  SetText(ctl::kTrimEnd, TimeText(static_cast<long long>(std::trunc(right))));
  // Taken from the boxes just written, so the three times agree on screen: handles at 1.9 and 4.1
  // show 1 and 4, and the length is 3, not the 2 that 4.1 - 1.9 would give.
  SetText(ctl::kTrimLength, TimeText(static_cast<long long>(Parse(End())) - Parse(Start())));
  return 0;
}

void TrimDialog::OnTimeTyped(int id) {
  auto* edit = m_controls.As<QLineEdit>(id);
  // Leaving a box without typing must not move the handles, which may stand between whole seconds.
  if (!edit || !edit->isModified()) return;
  edit->setModified(false);
  double min = 0, max = 0, left = 0, right = 0;
  m_slider->GetMinMax(min, max);
  m_slider->GetRange(left, right);
  if (const std::optional<long long> typed = TypedSeconds(edit->text())) {
    const double first = std::ceil(min), last = std::floor(max);
    // The typed time stays at least one second from the other handle: with the end at 60, a typed
    // start of 90 becomes 59. The inner max and min let that gap give way at the limits, since
    // std::clamp needs its lower bound not above its upper one; with a duration of 0 both times
    // stay 0.
    if (id == ctl::kTrimStart)
      left = std::clamp(static_cast<double>(*typed), first, std::max(first, std::trunc(right) - 1));
    else
      right = std::clamp(static_cast<double>(*typed), std::min(last, std::trunc(left) + 1), last);
    m_slider->SetRange(left, right);
  }
  // The boxes show the handles' times: the typed one as kept, or the old one back.
  OnRangeChanged(0, 0);
}

// A time still being typed counts as if its box had been left.
void TrimDialog::OnBnClickedOk() {
  // A box whose typing was already taken over is no longer modified, so its call returns at once.
  OnTimeTyped(ctl::kTrimStart);
  OnTimeTyped(ctl::kTrimEnd);
  accept();
}

// Calls done, not reject: reject is overridden to dispatch the close event, which leads back here
// and would recurse without end.
void TrimDialog::OnBnClickedCancel() { done(QDialog::Rejected); }

}  // namespace tovanta::ui
