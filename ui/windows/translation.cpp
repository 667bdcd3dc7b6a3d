#include "ui/windows/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>
#include <vector>

namespace tovanta::ui {

namespace {
constexpr char kProfiles[] = "profiles";

// A line matched by `pattern` is rebuilt in the translation of `form`, with "%1" (and
// "%2") in place of the pattern's captured parts. A `counted` form has plural forms,
// chosen by the first captured figure ("1 file", "2 files").
struct LineForm {
  QRegularExpression pattern;
  const char* form;
  bool counted = false;
};

QString Rebuild(const std::string& line, const std::vector<LineForm>& forms) {
  const QString text = QString::fromStdString(line);
  for (const LineForm& f : forms) {
    const QRegularExpressionMatch m = f.pattern.match(text);
    // Both parts go in in one pass, so a "%1" inside a file name stays as it is.
    if (!m.hasMatch()) continue;
    const int count = f.counted ? m.captured(1).toInt() : -1;
    const QString translated = QCoreApplication::translate(kProfiles, f.form, nullptr, count);
    return m.lastCapturedIndex() == 1 ? translated.arg(m.captured(1)) : translated.arg(m.captured(1), m.captured(2));
  }
  return text;
}

QRegularExpression Whole(const char* utf8) {
  return QRegularExpression(QString::fromUtf8(utf8), QRegularExpression::DotMatchesEverythingOption);
}
}  // namespace

bool EnglishChosen() {
  // Qt reads the C and POSIX locales (and an unset one) as QLocale::C.
  const QLocale::Language language = QLocale::system().language();
  return language != QLocale::Chinese && language != QLocale::C;
}

void InstallTranslators(QCoreApplication& app) {
  if (EnglishChosen()) {
    auto* own = new QTranslator(&app);
    if (own->load(QStringLiteral(":/i18n/tovanta_en.qm"))) QCoreApplication::installTranslator(own);
    return;
  }
  auto* qt = new QTranslator(&app);
  if (qt->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(qt);
}

QString ProfileText(const char* text) { return QCoreApplication::translate(kProfiles, text); }
QString ProfileText(const std::string& text) { return ProfileText(text.c_str()); }

QString MonitorLine(const std::string& line) {
  // The forms are the lines profiles/monitor.cpp makes.
  static const std::vector<LineForm> forms = {
      {Whole("^正在转换 (.*):   初始化\\.\\.\\.$"), QT_TRANSLATE_NOOP("profiles", "正在转换 %1:   初始化...")},
      {Whole("^正在转换 (.*):   (-?[0-9]+)% 已完成$"), QT_TRANSLATE_NOOP("profiles", "正在转换 %1:   %2% 已完成")},
      {Whole("^总计当前文件: (-?[0-9]+) 已完成文件 / 总共文件: (-?[0-9]+) 个文件$"),
       QT_TRANSLATE_NOOP("profiles", "总计当前文件: %1 已完成文件 / 总共文件: %2 个文件"), true},
  };
  return Rebuild(line, forms);
}

QString FileInfoLine(const std::string& line) {
  // The forms are the lines profiles/file_info.cpp makes.
  static const std::vector<LineForm> forms = {
      {Whole("^帧率:(.*)  时长:(.*)$"), QT_TRANSLATE_NOOP("profiles", "帧率:%1  时长:%2")},
      {Whole("^宽度:(-?[0-9]+)      高度:(-?[0-9]+)$"), QT_TRANSLATE_NOOP("profiles", "宽度:%1      高度:%2")},
  };
  return Rebuild(line, forms);
}

}  // namespace tovanta::ui
