// Added files are probed off the window's thread, several at once: rows keep the order
// given, the window keeps working, rejected files share one message, Convert waits for
// the list, a close cancels; and the files-at-once list reaches the job and is kept.
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/av_util.h"
#include "engine/job_record.h"
#include "profiles/thread_plan.h"
#include "ui/framework/probe_queue.h"
#include "ui/framework/settings.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;
using ui::ProbeQueue;

namespace {
ProbeResult Found() {
  ProbeResult r;
  r.code = kProbeOk;
  return r;
}
}  // namespace

class ProbingTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip, m_bad;
  QStringList m_copies;  // 50 short clips, each under its own name

  QStringList Paths(MainWindow& d) {
    QStringList paths;
    for (int r = 1; r < d.Grid()->GetRowCount(); ++r) paths << d.Grid()->GetItemText(r, 0);
    return paths;
  }
  QStringList Statuses(MainWindow& d) {
    QStringList s;
    for (int r = 1; r < d.Grid()->GetRowCount(); ++r) s << d.Grid()->GetItemText(r, 4);
    return s;
  }
  QComboBox* AtOnceList(MainWindow& d) { return qobject_cast<QComboBox*>(d.Control(ctl::kParallelFiles)); }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    m_clip = test::MakeAvClip(dir, "clip.mp4", 1);
    QVERIFY(!m_clip.isEmpty());
    QVERIFY(dir.mkpath("many"));
    for (int i = 0; i < 50; ++i) {
      const QString copy = dir.filePath(QStringLiteral("many/c%1.mp4").arg(i, 2, 10, QChar('0')));
      QVERIFY(QFile::copy(m_clip, copy));
      m_copies << copy;
    }
    m_bad = dir.filePath("bad.mp4");
    QFile bad(m_bad);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is no media file at all");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
  }
  void init() {
    m_fake.messages.clear();
    m_fake.opened.clear();
  }

  // The queue on its own: the first file's probe does not end until every later file of
  // the queue has been probed, yet the files come back in queue order, each batch's last
  // one marked.
  void queueHandsBackInOrderWhenLaterFilesAreFaster() {
    std::mutex mutex;
    std::condition_variable others;
    int othersDone = 0;
    bool slowGaveUp = false;
    auto probe = [&](const std::string& path) {
      std::unique_lock lock(mutex);
      if (path == "slow") {
        // A guard against a queue that probes one file at a time (it would never end).
        slowGaveUp = !others.wait_for(lock, std::chrono::seconds(30), [&] { return othersDone == 3; });
      } else {
        ++othersDone;
        others.notify_all();
      }
      return Found();
    };
    QStringList order;
    QList<bool> lastFlags;
    int idles = 0;
    ProbeQueue queue(
        4, [&](const ProbeQueue::Probed& p) { order << p.path, lastFlags << p.lastOfBatch; }, [&] { ++idles; },
        probe);
    queue.Add({"slow", "a"});
    queue.Add({"b", "c"});
    QVERIFY(queue.IsBusy());
    QTRY_COMPARE(idles, 1);
    QVERIFY(!slowGaveUp);
    QCOMPARE(order, (QStringList{"slow", "a", "b", "c"}));
    QCOMPARE(lastFlags, (QList<bool>{false, true, false, true}));
    QVERIFY(!queue.IsBusy());
  }

  // Cancel joins the threads and nothing probed before it is handed back; the queue
  // takes new batches afterwards.
  void queueCancelHandsNothingBack() {
    std::atomic<int> started{0};
    std::atomic<bool> release{false};
    auto probe = [&](const std::string&) {
      ++started;
      while (!release.load()) std::this_thread::yield();
      return Found();
    };
    QStringList handed;
    ProbeQueue queue(1, [&](const ProbeQueue::Probed& p) { handed << p.path; }, {}, probe);
    queue.Add({"a", "b", "c"});
    QTRY_VERIFY(started.load() >= 1);
    release = true;
    queue.Cancel();
    QVERIFY(!queue.IsBusy());
    QCoreApplication::processEvents();
    QVERIFY(handed.isEmpty());
    queue.Add({"d"});
    QTRY_COMPARE(handed, QStringList{"d"});
  }

  // A folder among files comes back in its place as its files in name order, its
  // batch's last flag on the last of them; a Cancel while it is scanned probes none of
  // its files that were not under way.
  void queueHandsAFolderBackInItsPlaceAndCancelsItsScan() {
    const QDir dir(QDir(m_dir.path()).filePath("scanned"));
    QVERIFY(dir.mkpath("sub"));
    QStringList names;
    for (int i = 0; i < 30; ++i) names << QStringLiteral("f%1").arg(i, 2, 10, QChar('0'));
    names << "sub/g";
    for (const QString& name : names) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList order, subfolders;
    QList<bool> lastFlags;
    int idles = 0;
    ProbeQueue queue(
        2,
        [&](const ProbeQueue::Probed& p) { order << p.path, subfolders << p.subfolder, lastFlags << p.lastOfBatch; },
        [&] { ++idles; }, [](const std::string&) { return Found(); });
    queue.Add({"a", dir.path()});
    queue.Add({"b"});
    QTRY_COMPARE(idles, 1);
    QStringList expected{"a"};
    for (const QString& name : names) expected << dir.filePath(name);
    expected << "b";
    QCOMPARE(order, expected);
    QCOMPARE(subfolders.mid(1, names.size()), QStringList(30, QString()) + QStringList{"sub"});
    QList<bool> lastOfBatches(order.size(), false);
    lastOfBatches[names.size()] = lastOfBatches.back() = true;  // the folder's last file, and b
    QCOMPARE(lastFlags, lastOfBatches);

    // The first file's probe waits until the Cancel has been asked for.
    std::mutex mutex;
    std::condition_variable changed;
    int probes = 0;
    bool released = false;
    ProbeQueue held(
        1, [&](const ProbeQueue::Probed& p) { order << p.path; }, {},
        [&](const std::string&) {
          std::unique_lock lock(mutex);
          if (++probes == 1) {
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
          }
          return Found();
        });
    order.clear();
    held.Add({dir.path()});
    {
      std::unique_lock lock(mutex);
      QVERIFY(changed.wait_for(lock, std::chrono::seconds(30), [&] { return probes == 1; }));
    }
    // Let go once the Cancel has begun (the queue is no longer busy from then on).
    std::thread release([&] {
      while (held.IsBusy()) std::this_thread::yield();
      std::lock_guard lock(mutex);
      released = true;
      changed.notify_all();
    });
    held.Cancel();
    release.join();
    QCoreApplication::processEvents();
    QCOMPARE(probes, 1);
    QVERIFY(order.isEmpty());
  }

  // Fifty clips: while they are probed the event loop keeps turning, rows appear a few
  // at a time, the title says files are being read, and Delete works on the rows that
  // are there. In the end every remaining row is in the order picked.
  void windowKeepsWorkingWhileAFolderIsProbed() {
    MainWindow d(m_fake.Parts());
    const QString title = d.windowTitle();
    int turns = 0, partialSeen = 0;
    bool deleted = false, titleShown = false;
    QString deletedPath;
    QTimer spin;
    spin.setInterval(0);
    connect(&spin, &QTimer::timeout, &d, [&] {
      if (!d.IsProbing()) return;
      ++turns;
      const int rows = d.Grid()->GetRowCount() - 1;
      if (rows > 0 && rows < m_copies.size()) ++partialSeen;
      titleShown = titleShown || d.windowTitle() == QStringLiteral("正在读取文件… - ") + title;
      if (!deleted && rows >= 2) {
        d.Grid()->SetFocusCell(2, 1);
        deletedPath = d.Grid()->GetItemText(2, 0);
        d.OnDeleteFile();
        deleted = true;
      }
    });
    spin.start();
    m_fake.nextFiles = m_copies;
    d.OnAddFiles();
    QVERIFY(d.IsProbing());
    test::WaitForProbes(d);
    spin.stop();
    QVERIFY2(turns >= 10, qPrintable(QString::number(turns)));
    QVERIFY(partialSeen > 0);
    QVERIFY(titleShown);
    QCOMPARE(d.windowTitle(), title);
    QVERIFY(m_fake.messages.isEmpty());
    QStringList expected = m_copies;
    if (deleted) expected.removeOne(deletedPath);
    QCOMPARE(Paths(d), expected);
    QCOMPARE(qobject_cast<QGroupBox*>(d.Control(ctl::kFileInfoBox))->toolTip(), m_copies.last());
  }

  // Rejected files of one batch: one message, each file's line followed by its reason,
  // in the order picked; the good files have their rows.
  void rejectedFilesOfABatchShareOneMessage() {
    MainWindow d(m_fake.Parts());
    const QString gone = QDir(m_dir.path()).filePath("gone.mp4");
    m_fake.nextFiles = QStringList{m_bad, m_copies[0], gone, m_copies[1]};
    d.OnAddFiles();
    test::WaitForProbes(d);
    QCOMPARE(Paths(d), (QStringList{m_copies[0], m_copies[1]}));
    QCOMPARE(m_fake.messages.size(), 1);
    const QStringList entries = m_fake.messages[0].split(QStringLiteral("\n\n"));
    QCOMPARE(entries.size(), 2);
    const QStringList paths{m_bad, gone};
    for (int i = 0; i < 2; ++i) {
      const QStringList lines = entries[i].split(u'\n');
      QVERIFY(lines.size() >= 3);
      QCOMPARE(lines[0], "文件:" + paths[i] + " 无效!");
      QCOMPARE(lines[1], i == 0 ? QStringLiteral("不是媒体文件") : QStringLiteral("文件不存在"));
    }
    QCOMPARE(entries[1].split(u'\n')[2], QString::fromLocal8Bit(std::strerror(ENOENT)));
  }

  // Convert while files are read: it waits, the event loop turning, and then converts
  // the whole list.
  void convertWaitsForTheList() {
    MainWindow d(m_fake.Parts());
    const QStringList files = m_copies.mid(0, 6);
    m_fake.nextFiles = files;
    d.OnAddFiles();
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath("waited"));
    QVERIFY(d.IsProbing());
    int turnsBeforeDialog = 0;
    QTimer spin;
    spin.setInterval(0);
    connect(&spin, &QTimer::timeout, &d, [&] {
      if (!d.Progress().HasWindow()) ++turnsBeforeDialog;
    });
    spin.start();
    int rowsAtStart = -1, filesInJob = -1;
    test::WhileModal(
        [&](QWidget*) {
          rowsAtStart = d.Grid()->GetRowCount() - 1;
          filesInJob = TheProcessJob().m_nFileCount;
        },
        [&] { test::Convert(d); });
    spin.stop();
    QVERIFY(turnsBeforeDialog > 0);
    QCOMPARE(rowsAtStart, 6);
    QCOMPARE(filesInJob, 6);
    QVERIFY(m_fake.messages.isEmpty());
    QCOMPARE(Statuses(d), QStringList(6, QStringLiteral("完成")));
  }

  // Closing the window while Convert waits for the probe: the probe is cancelled, no job
  // starts, no more rows come, and the window can be destroyed.
  void closingDuringAProbeCancelsIt() {
    auto d = std::make_unique<MainWindow>(m_fake.Parts());
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.get()));
    const QString title = d->windowTitle();
    m_fake.nextFiles = m_copies;
    d->OnAddFiles();
    d->OutputDirEdit()->setText(QDir(m_dir.path()).filePath("never"));
    QTimer closer;
    closer.setInterval(0);
    connect(&closer, &QTimer::timeout, d.get(), [&] {
      if (d->Grid()->GetRowCount() > 1) d->close();
    });
    closer.start();
    test::WithoutModal([&] {
      d->OnConvert();
      test::WaitForJobEnd(*d);
    });
    closer.stop();
    QVERIFY(!d->isVisible());
    QVERIFY(!d->IsProbing());
    QVERIFY(!TheProcessJob().IsWorkerRunning());
    QCOMPARE(d->windowTitle(), title);
    const int rows = d->Grid()->GetRowCount();
    QVERIFY(rows < m_copies.size() + 1);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(d->Grid()->GetRowCount(), rows);
    QVERIFY(!QDir(m_dir.path()).exists("never"));
    // Destroyed in the middle of another probe.
    d->OnAddFiles();
    QVERIFY(d->IsProbing());
    d.reset();
    QCoreApplication::processEvents();
  }

  // The list's entries and what each puts into the job (the automatic one: the program's
  // choice for this type, job and these cores).
  void filesAtOnceReachTheJob_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("expected");  // -1: the automatic choice
    QTest::newRow("自动") << "自动" << -1;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("8") << "8" << 8;
  }
  void filesAtOnceReachTheJob() {
    QFETCH(QString, entry);
    QFETCH(int, expected);
    MainWindow d(m_fake.Parts());
    QCOMPARE(AtOnceList(d)->currentText(), QStringLiteral("自动"));  // the automatic choice until another is chosen
    QCOMPARE(AtOnceList(d)->count(), 5);
    const int at = AtOnceList(d)->findText(entry);
    QVERIFY(at >= 0);
    AtOnceList(d)->setCurrentIndex(at);
    m_fake.nextFiles = m_copies.mid(10, 2);
    d.OnAddFiles();
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath("atonce-" + QString::number(at)));
    TheProcessJob().m_nParallelFiles = -7;  // so the job shows what this Convert set
    test::Convert(d);
    const ConversionJob& job = TheProcessJob();
    const int type = qobject_cast<QComboBox*>(d.Control(ctl::kConvertType))->currentIndex();
    // A chosen number above the two files converts both at once.
    QCOMPARE(job.m_nParallelFiles, expected > 0 ? std::min(expected, 2)
                                                : PlanThreads(UsableCores(), PlanFilesOf(job), PlanSettingsOf(type, job)).filesAtOnce);
    QCOMPARE(Statuses(d), (QStringList{"完成", "完成"}));
  }

  // Three clips, all three at once: every status, and every output where its own input
  // says, in list order.
  void threeClipsAtOnce() {
    MainWindow d(m_fake.Parts());
    AtOnceList(d)->setCurrentIndex(AtOnceList(d)->findText("4"));
    const QDir three(QDir(m_dir.path()).filePath("three"));
    QVERIFY(three.mkpath("."));
    QStringList inputs;
    for (int i = 1; i <= 3; ++i) {
      inputs << three.filePath(QStringLiteral("in%1.mp4").arg(i));
      QVERIFY(QFile::copy(i == 2 ? m_copies[20] : m_clip, inputs.last()));
    }
    m_fake.nextFiles = inputs;
    d.OnAddFiles();
    const QString out = three.filePath("out");
    d.OutputDirEdit()->setText(out);
    // The progress window has a line for each of the files at once from its first tick.
    int fileLines = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
      if (d.Progress().IsRunning() && fileLines < 0) fileLines = d.Progress().FileLineCount();
    });
    poll.start(5);
    test::Convert(d);
    poll.stop();
    QCOMPARE(fileLines, 3);
    const ConversionJob& job = TheProcessJob();
    QCOMPARE(job.m_nParallelFiles, 3);  // 4 chosen, for three files
    QCOMPARE(Statuses(d), (QStringList{"完成", "完成", "完成"}));
    QCOMPARE(job.m_nCurrentFile.load(), 3);
    QCOMPARE(job.m_outputFiles.size(), size_t(3));
    for (int i = 0; i < 3; ++i) {
      const QString output = QString::fromStdString(job.m_outputFiles[static_cast<size_t>(i)]);
      QCOMPARE(QFileInfo(output).completeBaseName(), QFileInfo(inputs[i]).completeBaseName());
      QCOMPARE(QFileInfo(output).absolutePath(), QFileInfo(out).absoluteFilePath());
      QVERIFY2(test::ProbeSeconds(output) > 0.5, qPrintable(output));
    }
    QVERIFY(m_fake.messages.isEmpty());
  }

  // The choice is kept between runs, the automatic one too.
  void filesAtOnceSurviveARestart_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("4") << "4";
    QTest::newRow("自动") << "自动";
  }
  void filesAtOnceSurviveARestart() {
    QFETCH(QString, entry);
    QFile::remove(QDir(m_dir.path()).filePath("config/Tovanta/tovanta.conf"));
    {
      ui::QtSettingsStore store;
      ui::Platform platform = m_fake.Parts();
      platform.settings = &store;
      MainWindow d(platform);
      AtOnceList(d)->setCurrentIndex(AtOnceList(d)->findText(entry));
      d.show();
      d.close();
    }
    ui::QtSettingsStore store;
    ui::Platform platform = m_fake.Parts();
    platform.settings = &store;
    MainWindow again(platform);
    QCOMPARE(AtOnceList(again)->currentText(), entry);
  }
};

QTEST_MAIN(ProbingTest)
#include "probing_test.moc"
