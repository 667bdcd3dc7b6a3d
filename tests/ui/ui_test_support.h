// Shared pieces of the window tests: a recording stand-in for the system dialogs,
// media fixtures made with the ffmpeg tool, and a way to act inside a modal run.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QAbstractButton>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "resources/dialog_templates.h"
#include "ui/framework/platform.h"

namespace tovanta::test {

class FakePlatform : public ui::FilePicker,
                     public ui::FolderPicker,
                     public ui::MessageBox,
                     public ui::FolderOpener,
                     public ui::Notifier {
 public:
  std::optional<QStringList> PickFiles(QWidget*, const QString& filter) override {
    lastFilter = filter;
    ++pickerRuns;
    return nextFiles;
  }
  std::optional<QStringList> PickFilesIn(QWidget* owner, const QString& filter, const QString& folder) override {
    lastPickerFolder = folder;
    return PickFiles(owner, filter);
  }
  QString PickFolder(QWidget*, const QString& title) override {
    lastFolderTitle = title;
    return nextFolder;
  }
  void Warning(QWidget*, const QString& text) override {
    messages << text;
    if (onWarning) onWarning();
  }
  bool Question(QWidget*, const QString& text) override {
    questions << text;
    return answer;
  }
  void Open(const QString& folder) override { opened << folder; }
  void Notify(const QString& summary, const QString& body, const QString& actionLabel,
              std::function<void()> act) override {
    notes << QStringList{summary, body, actionLabel};
    lastAction = std::move(act);
  }
  // Without a settings store: every window starts as the program does the first time.
  ui::Platform Parts() { return {this, this, this, this, this, nullptr}; }

  std::optional<QStringList> nextFiles;
  QString nextFolder;
  QString lastFilter, lastFolderTitle, lastPickerFolder;
  int pickerRuns = 0;
  QStringList messages;
  QStringList questions;  // each Yes/No question asked, answered with `answer`
  bool answer = false;
  std::function<void()> onWarning;  // runs while a message is up
  QStringList opened;
  QList<QStringList> notes;  // summary, body, action label of each notification
  std::function<void()> lastAction;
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

// The duration of a media file's longest stream by ffprobe, in seconds; -1 when unreadable.
inline double ProbeSeconds(const QString& path) {
  QProcess p;
  p.start(QStringLiteral(FFPROBE_EXE), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  if (!p.waitForFinished(30000) || p.exitCode() != 0) return -1;
  bool ok = false;
  const double seconds = p.readAllStandardOutput().trimmed().toDouble(&ok);
  return ok ? seconds : -1;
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

// Runs `command`, which must not open a modal window: one that opens anyway is closed
// (so the test goes on) and the check fails.
inline void WithoutModal(const std::function<void()>& command) {
  QStringList opened;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      opened << modal->metaObject()->className();
      modal->close();
    }
  });
  poll.start();
  command();
  poll.stop();
  QVERIFY2(opened.isEmpty(), qPrintable("a modal window came up: " + opened.join(", ")));
}

// What a drop-down list leaves its text: the text field less a pixel each side.
inline int TextRoom(const QComboBox* combo) {
  QStyleOptionComboBox opt;
  opt.initFrom(combo);
  opt.editable = false;
  opt.frame = true;
  opt.subControls = QStyle::SC_All;
  return combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo).width() - 2;
}

// What is wrong with the key letters of a window's buttons: each button with a text
// has one, a letter any keyboard types (Alt+A to Alt+Z), and no two share one.
inline QStringList MnemonicFaults(QWidget* window) {
  QStringList faults;
  QMap<QString, QString> taken;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
    if (b->isHidden() && !b->isVisibleTo(window) && b->focusPolicy() == Qt::NoFocus) continue;
    const QString key = b->text().isEmpty() ? b->shortcut().toString() : QKeySequence::mnemonic(b->text()).toString();
    const QString name = b->text().isEmpty() ? b->accessibleName() : b->text();
    if (key.isEmpty() && b->text().isEmpty()) continue;  // an icon without a text or key
    static const QRegularExpression typeable(QStringLiteral("^Alt\\+[A-Z]$"));
    if (!typeable.match(key).hasMatch()) faults << name + " has no typeable key: " + key;
    else if (taken.contains(key)) faults << name + " and " + taken[key] + " share " + key;
    else taken[key] = name;
  }
  return faults;
}

// Runs the event loop until every file added to the window has its row or its message
// (at most a minute).
// Each file's turn of the event loop follows the last at once, as a user's session turns.
template <class Window>
void WaitForProbes(Window& d) {
  QElapsedTimer waited;
  waited.start();
  QTimer wake;  // the time is looked at even while nothing else happens
  wake.start(100);
  while (d.IsProbing() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QVERIFY2(!d.IsProbing(), "the added files were not read within a minute");
}

// Runs the event loop until the window's job is over: a waiting Convert started, the
// dialog closed by the job's end or a stop, and the worker ended. A job still running
// after two minutes is stopped as the Stop button does and fails the test, so that a
// fault shows as a failure rather than a test that hangs.
template <class Window>
void WaitForJobEnd(Window& d) {
  if (QTest::qWaitFor([&] { return !d.IsJobActive(); }, 120000)) return;
  if (d.Progress().IsRunning()) d.Progress().OnStop();
  if (!QTest::qWaitFor([&] { return !d.IsJobActive(); }, 15000)) {
    // A worker that does not end cannot be waited for by the window's end either: the
    // test process ends here (and the X server of xvfb-run with it).
    std::fprintf(stderr, "FAIL! the job did not end within two minutes, nor after a stop\n");
    std::_Exit(1);
  }
  QVERIFY2(false, "the job did not end within two minutes (stopped)");
}

// Convert as a user sees it: the command, then the job to its end.
template <class Window>
void Convert(Window& d) {
  d.OnConvert();
  WaitForJobEnd(d);
}

// Drags the files onto the window's file list and drops them, as a file manager does;
// false when the list refuses the drag. The list adds them once the drop has returned.
template <class Window>
bool DropOnList(Window& d, const QStringList& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  QWidget* target = d.Grid()->viewport();
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
  QCoreApplication::sendEvent(target, &drop);
  return true;
}

// Lists the clip and a copy of it that is gone by the time the job runs (one file
// converts, one fails), and sets the output folder.
template <class Window>
void FillListWithAVanishingFile(FakePlatform& fake, Window& d, const QString& clip, const QDir& dir,
                                const QString& outFolder) {
  const QString vanishing = dir.filePath("vanishing.mp4");
  QFile::copy(clip, vanishing);
  fake.nextFiles = QStringList{clip, vanishing};
  d.OnAddFiles();
  WaitForProbes(d);
  QFile::remove(vanishing);
  QCOMPARE(d.Grid()->GetRowCount(), 3);
  d.OutputDirEdit()->setText(outFolder);
}

// Chooses 1 in the files-at-once list, for cases about a job that converts one file
// after another (the list starts at the automatic choice).
template <class Window>
void ConvertOneAtATime(Window& d) {
  auto* atOnce = qobject_cast<QComboBox*>(d.Control(ctl::kParallelFiles));
  QVERIFY(atOnce);
  atOnce->setCurrentIndex(atOnce->findData(1));
  QCOMPARE(atOnce->currentText(), QStringLiteral("1"));
}

}  // namespace tovanta::test
