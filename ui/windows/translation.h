// The language of the windows. Simplified Chinese is the source language and the
// language of Chinese and C/POSIX locales; every other locale gets English. Words made
// outside the windows (in profiles/) are translated here, where a window shows them;
// progress and file figures come as numbers and states and are worded here.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "profiles/file_info.h"
#include "profiles/monitor.h"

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

// A file's status word ("完成", "失败", "准备") in the window's language.
QString FileStatusText(FileState state);
// A stopped row's tip: how far it got of its range, and the partial output it left.
QString StoppedTipText(double secondsDone, double secondsTotal, const std::string& output);
// The progress dialog's two lines for a tick: the current-file line (names[i] is job
// file i's name) and the job line.
QString FileLineText(const MonitorTick& tick, const QStringList& names);
QString TotalLineText(const MonitorTick& tick);
// The time-left line: "剩余时间 00:01:23", "剩余时间 --:--:--" while unknown.
QString TimeLeftText(std::optional<int32_t> secondsLeft);
// One line per running file, in list order: "NAME: 37%", or "NAME: 初始化..." while it is
// set up; NAME is the last part of names[i], job file i's name.
QStringList RunningFileLines(const MonitorTick& tick, const QStringList& names);
// The information area's two lines: frame rate and length, frame size.
QString FileRateText(const FileInfo& info);
QString FileSizeText(const FileInfo& info);

}  // namespace tovanta::ui
