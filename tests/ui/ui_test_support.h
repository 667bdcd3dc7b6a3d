// Shared pieces of the window tests: a recording stand-in for the system dialogs,
// media fixtures made with the ffmpeg tool, and a way to act inside a modal run.
#pragma once

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "ui/framework/platform.h"

namespace tovanta::test {

class FakePlatform : public ui::FilePicker,
                     public ui::FolderPicker,
                     public ui::MessageBox,
                     public ui::FolderOpener {
 public:
  std::optional<QStringList> PickFiles(QWidget*, const QString& filter) override {
    lastFilter = filter;
    ++pickerRuns;
    return nextFiles;
  }
  QString PickFolder(QWidget*, const QString& title) override {
    lastFolderTitle = title;
    return nextFolder;
  }
  void Warning(QWidget*, const QString& text) override { messages << text; }
  void Open(const QString& folder) override { opened << folder; }
  ui::Platform Parts() { return {this, this, this, this}; }

  std::optional<QStringList> nextFiles;
  QString nextFolder;
  QString lastFilter, lastFolderTitle;
  int pickerRuns = 0;
  QStringList messages;
  QStringList opened;
};

// Makes a clip with the ffmpeg tool unless it is there already; returns its path.
inline QString MakeClip(const QDir& dir, const QString& name, const QStringList& inputArgs) {
  const QString path = dir.filePath(name);
  if (QFile::exists(path)) return path;
  QProcess p;
  p.start(QStringLiteral(FFMPEG_EXE),
          QStringList{"-nostdin", "-loglevel", "error", "-y"} + inputArgs + QStringList{path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    qWarning("ffmpeg failed for %s: %s", qPrintable(name), p.readAllStandardError().constData());
    return {};
  }
  return path;
}

// A 160x120 clip with a 440 Hz tone, `seconds` long.
inline QString MakeAvClip(const QDir& dir, const QString& name, int seconds) {
  const QString d = QString::number(seconds);
  return MakeClip(dir, name,
                  {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + d, "-f", "lavfi", "-i",
                   "sine=frequency=440:duration=" + d, "-c:v", "mpeg4", "-c:a", "aac", "-shortest"});
}

// Runs `act` on the modal window once it is up, while `command` runs it.
inline void WhileModal(const std::function<void(QWidget*)>& act, const std::function<void()>& command) {
  bool acted = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      poll.stop();
      acted = true;
      act(modal);
    }
  });
  poll.start();
  command();
  poll.stop();
  QVERIFY2(acted, "no modal window came up");
}

}  // namespace tovanta::test
