/*
 * Words the conversion's states and figures for the windows. InstallTranslators runs first and
 * chooses translators from the system locale; the other functions then look up Chinese source
 * texts with QCoreApplication::translate, which gives the source text back when no installed
 * translator has it. Chinese therefore needs no translator for these texts, and anything worded
 * before the installation stays Chinese. Texts made in profiles/ and texts of the windows have
 * separate contexts, and a lookup in the wrong one finds nothing.
 */
#include "ui/windows/translation.h"

#include <algorithm>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "profiles/time_text.h"

namespace tovanta::ui {

namespace {
constexpr char kProfiles[] = "profiles";
constexpr char kTexts[] = "texts";
}  // namespace

bool EnglishChosen() {
  // Qt reads the C and POSIX locales (and an unset one) as QLocale::C.
  const QLocale::Language language = QLocale::system().language();
  // Only the language counts, not the territory: de_DE gives true, zh_TW gives false.
  return language != QLocale::Chinese && language != QLocale::C;
}

void InstallTranslators(QCoreApplication& app) {
  if (EnglishChosen()) {
    auto* own = new QTranslator(&app);
    // installTranslator takes no ownership, so the application object is the parent that keeps the
    // translator alive. If the load fails, nothing is installed and the source texts show.
    if (own->load(QStringLiteral(":/i18n/tovanta_en.qm"))) QCoreApplication::installTranslator(own);
    return;
  }
  auto* qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

QString ProfileText(const char* text) { return QCoreApplication::translate(kProfiles, text); }
QString ProfileText(const std::string& text) { return ProfileText(text.c_str()); }

QString FileStatusText(FileState state) {
  // tovanta-cli keeps 准备 for a stopped file; the window says it was stopped.
  if (state == FileState::kStopped) return QCoreApplication::translate(kTexts, "已停止");
  return ProfileText(tovanta::StatusText(state));
}

QString StoppedTipText(double secondsDone, double secondsTotal, const std::string& output) {
  // Fractions are cut off, so 83.9 shows as 00:01:23. Negative times become 0, because
  // FormatTimeText words -1 as an unknown time.
  const auto whole = [](double s) { return QString::fromStdString(FormatTimeText(static_cast<int32_t>(std::max(s, 0.0)))); };
  QString tip = QCoreApplication::translate(kTexts, "已停止于 %1 / %2").arg(whole(secondsDone), whole(secondsTotal));
  if (!output.empty()) tip += u'\n' + QString::fromStdString(output);
  return tip;
}

// The figures go in in one pass (QString::arg with several arguments), so a "%1" inside
// a file name stays as it is.
QString FileLineText(const MonitorTick& tick, const QStringList& names) {
  const QString name = tick.fileIndex >= 0 && tick.fileIndex < names.size() ? names[tick.fileIndex] : QString();
  switch (tick.fileLine) {
    case MonitorTick::FileLine::kSettingUp:
      return QCoreApplication::translate(kTexts, "正在转换 %1:   初始化...").arg(name);
    case MonitorTick::FileLine::kPercent:
      return QCoreApplication::translate(kTexts, "正在转换 %1:   %2% 已完成").arg(name, QString::number(tick.filePercent));
  }
  // A null string, which ProgressView takes as "keep the line's present text".
  return {};
}

QString TotalLineText(const MonitorTick& tick) {
  // The last argument only selects the plural form in the translation; the figures themselves go
  // in through arg.
  return QCoreApplication::translate(kTexts, "总计当前文件: %1 已完成文件 / 总共文件: %2 个文件", nullptr, tick.filesEnded)
      .arg(QString::number(tick.filesEnded), QString::number(tick.fileCount));
}

QString TimeLeftText(std::optional<int32_t> secondsLeft) {
  // Only a missing value may reach FormatTimeText as -1; an estimate of -1 is raised to 0 and
  // shows as 00:00:00.
  return QCoreApplication::translate(kTexts, "剩余时间 %1")
      .arg(QString::fromStdString(FormatTimeText(secondsLeft ? std::max(*secondsLeft, 0) : -1)));
}

QStringList RunningFileLines(const MonitorTick& tick, const QStringList& names) {
  QStringList lines;
  for (const MonitorTick::RunningFile& file : tick.runningFiles) {
    QString name = file.index >= 0 && file.index < names.size() ? names[file.index] : QString();
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name; "a/b.mp4" gives
    // "b.mp4".
    name = name.mid(name.lastIndexOf(QChar(u'/')) + 1);
    lines << (file.percent < 0 ? QCoreApplication::translate(kTexts, "%1: 初始化...").arg(name)
                               : QStringLiteral("%1: %2%").arg(name, QString::number(file.percent)));
  }
  return lines;
}

QString FileRateText(const FileInfo& info) {
  return QCoreApplication::translate(kTexts, "帧率:%1  时长:%2")
      .arg(QString::fromStdString(FrameRateText(info.frameRate)), QString::fromStdString(DurationText(info.durationSeconds)));
}

QString FileSizeText(const FileInfo& info) {
  return QCoreApplication::translate(kTexts, "宽度:%1      高度:%2")
      .arg(QString::number(info.width), QString::number(info.height));
}

}  // namespace tovanta::ui
