// The language of the windows. Simplified Chinese is the source language and the
// language of Chinese and C/POSIX locales; every other locale gets English. Texts made
// outside the windows (in profiles/) are translated here, where a window shows them.
#pragma once

#include <QString>
#include <string>

class QCoreApplication;

namespace tovanta::ui {

// True when QLocale::system() (Qt reads LC_ALL, LC_MESSAGES, LANG, then LANGUAGE) is
// neither Chinese nor the C or POSIX locale: every language but Chinese gets English.
bool EnglishChosen();

// Installs the translators for that choice: the program's English with Qt's built-in
// English, or Qt's Chinese for Qt's own buttons and dialogs. A missing Qt translation
// file leaves Qt's built-in texts.
void InstallTranslators(QCoreApplication& app);

// A text of profiles/ (list entries, statuses, messages), keyed by its Chinese text in
// the "profiles" context.
QString ProfileText(const char* text);
QString ProfileText(const std::string& text);

// The monitor's progress lines and the file information lines carry a file name or
// figures inside the text: each is matched against its known form and rebuilt from
// the translated form. A line of no known form is shown as it is.
QString MonitorLine(const std::string& line);
QString FileInfoLine(const std::string& line);

}  // namespace tovanta::ui
