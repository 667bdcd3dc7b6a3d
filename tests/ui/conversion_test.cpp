// Convert through the windows on real clips: the progress dialog, the monitor's status
// cells and folder opening, Stop in its three forms, and the application's start.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "engine/job_record.h"
#include "resources/dialog_templates.h"
#include "ui/widgets/skin.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

class ConversionTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip;

  void FillList(MainWindow& d, const QString& outFolder) {
    test::FillListWithAVanishingFile(m_fake, d, m_clip, QDir(m_dir.path()), outFolder);
  }
  QStringList Statuses(MainWindow& d) {
    QStringList s;
    for (int r = 1; r < d.Grid()->GetRowCount(); ++r) s << d.Grid()->GetItemText(r, 4);
    return s;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_clip = test::MakeAvClip(QDir(m_dir.path()), "clip.mp4", 2);
    QVERIFY(!m_clip.isEmpty());
  }
  void init() {
    m_fake.messages.clear();
    m_fake.opened.clear();
  }

  void convertRunsTheJobAndClosesByItself() {
    MainWindow d(m_fake.Parts());
    const QString out = QDir(m_dir.path()).filePath("out");
    FillList(d, out);
    TheProcessJob().m_bStopPreview = true;  // left over from an earlier job

    bool sawDialog = false, boxTicked = true, flagSet = true;
    QString firstLine;
    test::WhileModal(
        [&](QWidget* w) {
          sawDialog = w == d.Progress().Window();
          firstLine = d.Progress().ShownTotalLine();
          boxTicked = qobject_cast<QCheckBox*>(d.Progress().Control(1066))->isChecked();
          flagSet = TheProcessJob().m_bStopPreview;
          QVERIFY(d.IsTimerRunning(1));
        },
        [&] {
          qobject_cast<QAbstractButton*>(d.Control(1004))->click();
          test::WaitForJobEnd(d);
        });

    QVERIFY(sawDialog);
    QVERIFY(!boxTicked);
    QVERIFY(!flagSet);
    QCOMPARE(firstLine, QStringLiteral("Converting..."));
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!d.IsTimerRunning(1));
    QVERIFY(!TheProcessJob().IsWorkerRunning());
    QCOMPARE(Statuses(d), (QStringList{"完成", "失败"}));
    QCOMPARE(m_fake.opened, QStringList{out});
    QVERIFY(QFileInfo(QDir(out).filePath("clip.mp4")).size() > 0);
    // The failed file's reason: the tip of its status cell and the one message after
    // the job.
    // The reason in the window's language first, the technical text after it; the tip
    // is the cell's accessible description too.
    const QString reason = QString::fromStdString(TheProcessJob().m_failReasons[1]);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(d.Grid()->GetItemTip(2, 4), "文件不存在\n" + reason);
    QCOMPARE(d.Grid()->GetItemTip(1, 4), QString());
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(d.Grid());
    QVERIFY(list && list->tableInterface());
    QCOMPARE(list->tableInterface()->cellAt(1, 4)->text(QAccessible::Description), "文件不存在\n" + reason);
    QCOMPARE(m_fake.messages, QStringList{"有 1 个文件转换失败:\nvanishing.mp4: 文件不存在\n    " + reason});
    // Under the offscreen platform there is no window for SDL to draw into: the
    // window paints the preview itself.
    QVERIFY(TheProcessJob().m_bPreview);
    QVERIFY(TheProcessJob().m_bPreviewPictures);
  }

  // The end column shows whole seconds: a row whose end was left as listed converts to
  // the clip's real end, a row whose end the user set stops there.
  void endColumnLeftAsListedMeansTheRealEnd() {
    const QString clip = test::MakeClip(QDir(m_dir.path()), "short.mp4",
                                        {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2.6", "-f",
                                         "lavfi", "-i", "sine=frequency=440:duration=2.6", "-c:v", "mpeg4", "-g",
                                         "1", "-c:a", "aac", "-shortest"});
    QVERIFY(!clip.isEmpty());
    const QString trimmed = QDir(m_dir.path()).filePath("short-trimmed.mp4");
    QFile::remove(trimmed);
    QVERIFY(QFile::copy(clip, trimmed));
    MainWindow d(m_fake.Parts());
    const QString out = QDir(m_dir.path()).filePath("out-ends");
    m_fake.nextFiles = QStringList{clip, trimmed};
    d.OnAddFiles();
    test::WaitForProbes(d);
    QCOMPARE(d.Grid()->GetItemText(1, 2), QStringLiteral("00:00:02"));
    d.Grid()->SetItemText(2, 2, QStringLiteral("00:00:01"));  // as the trim dialog writes it
    d.OutputDirEdit()->setText(out);
    test::WhileModal([](QWidget*) {}, [&] {
          qobject_cast<QAbstractButton*>(d.Control(1004))->click();
          test::WaitForJobEnd(d);
        });
    QCOMPARE(Statuses(d), (QStringList{"完成", "完成"}));
    const double whole = test::ProbeSeconds(QDir(out).filePath("short.mp4"));
    const double cut = test::ProbeSeconds(QDir(out).filePath("short-trimmed.mp4"));
    QVERIFY2(whole > 2.5 && whole < 2.75, qPrintable(QString::number(whole)));
    QVERIFY2(cut > 0.9 && cut < 1.15, qPrintable(QString::number(cut)));
  }

  // The shape list offers the three shapes with fit first, and the chosen one goes
  // into the job.
  void pictureShapeGoesIntoTheJob_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("shape");
    QTest::newRow("fit") << 0 << int(PictureShape::kFit);
    QTest::newRow("fill") << 1 << int(PictureShape::kFill);
    QTest::newRow("stretch") << 2 << int(PictureShape::kStretch);
  }
  void pictureShapeGoesIntoTheJob() {
    QFETCH(int, position);
    QFETCH(int, shape);
    MainWindow d(m_fake.Parts());
    auto* shapes = qobject_cast<QComboBox*>(d.Control(ctl::kPictureShape));
    QVERIFY(shapes);
    QCOMPARE(shapes->count(), 3);
    QCOMPARE(shapes->itemText(0), QStringLiteral("保持比例"));
    QCOMPARE(shapes->itemText(1), QStringLiteral("裁剪填满"));
    QCOMPARE(shapes->itemText(2), QStringLiteral("拉伸"));
    QCOMPARE(shapes->currentIndex(), 0);
    m_fake.nextFiles = QStringList{m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath(QStringLiteral("shape-%1").arg(position)));
    shapes->setCurrentIndex(position);
    // Something else beforehand, so the job shows what this conversion set.
    TheProcessJob().m_shape = shape == int(PictureShape::kFill) ? PictureShape::kStretch : PictureShape::kFill;
    test::WhileModal([](QWidget*) {}, [&] {
          qobject_cast<QAbstractButton*>(d.Control(1004))->click();
          test::WaitForJobEnd(d);
        });
    QCOMPARE(int(TheProcessJob().m_shape), shape);
    QCOMPARE(Statuses(d), QStringList{"完成"});
  }

  void stop_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("Stop button") << 0;
    QTest::newRow("Esc") << 1;
    QTest::newRow("close box") << 2;
  }
  void stop() {
    QFETCH(int, how);
    MainWindow d(m_fake.Parts());
    test::ConvertOneAtATime(d);  // the second file never starts
    FillList(d, QDir(m_dir.path()).filePath("stopped"));
    bool enterKeptItOpen = false;
    test::WhileModal(
        [&](QWidget* w) {
          QTest::keyClick(w, Qt::Key_Return);
          QTest::keyClick(w, Qt::Key_Enter);
          enterKeptItOpen = w->isVisible() && d.IsTimerRunning(1);
          if (how == 0) qobject_cast<QAbstractButton*>(d.Progress().Control(1000))->click();
          else if (how == 1) QTest::keyClick(w, Qt::Key_Escape);
          else w->close();
        },
        [&] { test::Convert(d); });
    QVERIFY(enterKeptItOpen);
    QVERIFY(TheProcessJob().m_bStop);
    QVERIFY(!d.IsTimerRunning(1));
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!TheProcessJob().IsWorkerRunning());
    QCOMPARE(Statuses(d), (QStringList{"准备", "准备"}));
    QVERIFY(m_fake.opened.isEmpty());
    QVERIFY(m_fake.messages.isEmpty());  // nothing failed before the stop

    // The next job starts afresh after the stopped one.
    QString line;
    test::WhileModal([&](QWidget*) { line = d.Progress().ShownFileLine(); }, [&] { test::Convert(d); });
    QCOMPARE(line, QStringLiteral("Converting..."));
    QCOMPARE(Statuses(d), (QStringList{"完成", "失败"}));
    QCOMPARE(m_fake.opened.size(), 1);
  }

  // With several files at once a row shows its end as soon as its own file has ended,
  // ahead of the rows above it, and the job line counts every ended file; the dialog
  // shows what the tick gave it. The slots are set here as the file threads leave them.
  void aRowShowsItsEndAtOnce() {
    MainWindow d(m_fake.Parts());
    m_fake.nextFiles = QStringList{m_clip, m_clip, m_clip, m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.Progress().Create(&d);
    ConversionJob& job = TheProcessJob();
    job.m_nFileCount = 4;
    job.m_failReasons.assign(4, std::string());
    job.m_failCodes.assign(4, 0);
    job.SetFileSlot(0, FileProgressSlot{FileState::kConverting, 40, 0.8, 2.0});
    job.SetFileSlot(1, FileProgressSlot{FileState::kConverted, 100, 2.0, 2.0});
    job.SetFileSlot(2, FileProgressSlot{FileState::kFailed, 100, 0.0, 2.0});
    job.SetFileSlot(3, FileProgressSlot{FileState::kSettingUp, -1, 0.0, 2.0});
    d.OnTimer(MainWindow::kMonitorTimer);
    QCOMPARE(Statuses(d), (QStringList{"准备", "完成", "失败", "准备"}));
    QCOMPARE(d.Progress().ShownFileLine(), "正在转换 " + m_clip + ":   40% 已完成");
    QCOMPARE(d.Progress().ShownTotalLine(), QStringLiteral("总计当前文件: 2 已完成文件 / 总共文件: 4 个文件"));
    QCOMPARE(d.Progress().ShownFileBar(), 40);
    QCOMPARE(d.Progress().ShownTotalBar(), (40 + 100 + 100) / 4);
    QCOMPARE(d.Grid()->GetItemTip(3, 4), QStringLiteral("无法转换\n原因不明"));
    // No job of the window's runs: nothing completes, no folder opens.
    QVERIFY(m_fake.opened.isEmpty());
    d.Progress().Release();
    job.ResetFileSlots(4);
  }

  // With several at once the dialog has a line for each file that can run and shows one
  // per running file, in list order; a file's line goes when it ends, the lines not in
  // use are hidden. The time left is unknown until a rate is measured, 0 at the end.
  void aLineForEachRunningFile() {
    MainWindow d(m_fake.Parts());
    m_fake.nextFiles = QStringList{m_clip, m_clip, m_clip, m_clip, m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.Progress().Create(&d);
    d.Progress().SetFileLines(3);
    QCOMPARE(d.Progress().FileLineCount(), 3);
    QCOMPARE(d.Progress().ShownRunningLines(), QStringList());
    QCOMPARE(d.Progress().ShownTimeLeft(), QStringLiteral("剩余时间 --:--:--"));
    ConversionJob& job = TheProcessJob();
    job.m_nFileCount = 5;
    job.m_failReasons.assign(5, std::string());
    job.m_failCodes.assign(5, 0);
    const QString name = QFileInfo(m_clip).fileName();
    const auto tick = [&](std::initializer_list<FileProgressSlot> files) {
      int i = 0;
      for (const FileProgressSlot& slot : files) job.SetFileSlot(i++, slot);
      d.OnTimer(MainWindow::kMonitorTimer);
    };
    tick({{FileState::kConverting, 40, 0.8, 2.0},
          {FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kConverting, 75, 1.5, 2.0},
          {FileState::kSettingUp, -1, 0.0, 2.0},
          {FileState::kWaiting, -1, 0.0, 2.0}});
    QCOMPARE(d.Progress().ShownRunningLines(), (QStringList{name + ": 40%", name + ": 75%", name + ": 初始化..."}));
    QCOMPARE(d.Progress().ShownTimeLeft(), QStringLiteral("剩余时间 --:--:--"));
    // The first and the third end: one line left, the others hidden.
    tick({{FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kFailed, 100, 1.5, 2.0},
          {FileState::kConverting, 10, 0.2, 2.0},
          {FileState::kWaiting, -1, 0.0, 2.0}});
    QCOMPARE(d.Progress().ShownRunningLines(), (QStringList{name + ": 10%"}));
    QCOMPARE(Statuses(d), (QStringList{"完成", "完成", "失败", "准备", "准备"}));
    tick({{FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kFailed, 100, 1.5, 2.0},
          {FileState::kConverted, 100, 2.0, 2.0},
          {FileState::kConverted, 100, 2.0, 2.0}});
    QCOMPARE(d.Progress().ShownRunningLines(), QStringList());
    QCOMPARE(d.Progress().ShownTimeLeft(), QStringLiteral("剩余时间 00:00:00"));
    d.Progress().Release();
    job.ResetFileSlots(5);
  }

  // Stop returns at once: the dialog is gone from the screen while the worker still
  // finishes its file (it is not waited for), the preview frame stays until it has
  // ended. A Convert meanwhile waits, a second press adds nothing, files added then are
  // read first, and the waiting Convert starts by itself once both have ended: it never
  // rewrites the record under the finishing worker.
  void stopReturnsAtOnceAndAConvertWaitsForTheWorker() {
    const QString slow = test::MakeClip(QDir(m_dir.path()), "slow.mp4",
                                        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=30", "-c:v",
                                         "mpeg4", "-q:v", "4"});
    QVERIFY(!slow.isEmpty());
    MainWindow d(m_fake.Parts());
    const QString title = d.windowTitle();
    auto* types = qobject_cast<QComboBox*>(d.Control(ctl::kConvertType));
    types->setCurrentIndex(10);  // H.264: its encoder takes a while to finish a file
    d.OnSelchangeConvertType();
    m_fake.nextFiles = QStringList{slow};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath("waits"));
    ConversionJob& job = TheProcessJob();
    bool converting = false, hiddenAtOnce = false, workerStillRunning = false, frameKept = false;
    bool waited = false, stopKept = false;
    QString waitingTitle;
    test::WhileModal(
        [&](QWidget* w) {
          converting = QTest::qWaitFor([&] { return d.Progress().ShownFileBar() > 0; }, 30000);
          qobject_cast<QAbstractButton*>(d.Progress().Control(ctl::kStop))->click();
          workerStillRunning = job.IsWorkerRunning();
          hiddenAtOnce = !w->isVisible() && !d.Progress().IsRunning() && !d.IsTimerRunning(1);
          frameKept = d.Progress().HasWindow() && d.Progress().Preview() != nullptr;
          d.OnConvert();
          d.OnConvert();
          waited = d.IsConvertWaiting();
          waitingTitle = d.windowTitle();
          // The record keeps the stopped job's stop while its worker finishes.
          stopKept = job.m_bStop.load();
          // The long file goes; the short clip is read while the Convert waits.
          d.Grid()->SetFocusCell(1, 1);
          d.OnDeleteFile();
          m_fake.nextFiles = QStringList{m_clip};
          d.OnAddFiles();
        },
        [&] {
          d.OnConvert();
          test::WaitForJobEnd(d);
        });
    QVERIFY(converting);
    QVERIFY(hiddenAtOnce);
    QVERIFY2(workerStillRunning, "the worker had ended by the time Stop returned");
    QVERIFY(frameKept);
    QVERIFY(waited);
    QCOMPARE(waitingTitle, QStringLiteral("等待转换… - ") + title);
    QVERIFY(stopKept);
    // One job after the stopped one, of the short clip alone; the stopped one opened no folder.
    QCOMPARE(Statuses(d), QStringList{"完成"});
    QCOMPARE(job.m_nFileCount, 1);
    QCOMPARE(m_fake.opened.size(), 1);
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!job.IsWorkerRunning());
    QCOMPARE(d.windowTitle(), title);
  }

  // Seven files gone by the time the job runs, between two good ones: the message
  // counts all seven and names the first five, one line each; every failed row's
  // status cell carries its own reason.
  void manyFailuresInOneMessage() {
    MainWindow d(m_fake.Parts());
    const QDir dir(m_dir.path());
    QStringList files{m_clip};
    for (int i = 1; i <= 7; ++i) {
      files << dir.filePath(QStringLiteral("gone%1.mp4").arg(i));
      QFile::copy(m_clip, files.last());
    }
    files << m_clip;
    m_fake.nextFiles = files;
    d.OnAddFiles();
    test::WaitForProbes(d);
    for (int i = 1; i <= 7; ++i) QFile::remove(files[i]);
    d.OutputDirEdit()->setText(dir.filePath("many"));
    test::Convert(d);

    const ConversionJob& job = TheProcessJob();
    QCOMPARE(Statuses(d), (QStringList{"完成", "失败", "失败", "失败", "失败", "失败", "失败", "失败", "完成"}));
    QStringList expected{"有 7 个文件转换失败:"};
    for (int i = 1; i <= 7; ++i) {
      const QString reason = QString::fromStdString(job.m_failReasons[static_cast<size_t>(i)]);
      QVERIFY(!reason.isEmpty());
      QCOMPARE(d.Grid()->GetItemTip(i + 1, 4), "文件不存在\n" + reason);
      if (i <= 5) expected << QStringLiteral("gone%1.mp4: 文件不存在\n    ").arg(i) + reason;
    }
    expected << "……另有 2 个文件失败";
    QCOMPARE(m_fake.messages, QStringList{expected.join(u'\n')});
    QCOMPARE(d.Grid()->GetItemTip(9, 4), QString());
  }

  // A file damaged after it was listed: the library's reason reaches the tip without
  // its log prefix and address, wrapped, under the sentence for the library's code.
  void damagedFileReasonReadsWell() {
    MainWindow d(m_fake.Parts());
    const QDir dir(m_dir.path());
    const QString damaged = dir.filePath("damaged.mp4");
    QFile::remove(damaged);
    QVERIFY(QFile::copy(m_clip, damaged));
    m_fake.nextFiles = QStringList{damaged};
    d.OnAddFiles();
    test::WaitForProbes(d);
    QCOMPARE(d.Grid()->GetRowCount(), 2);
    {
      QFile head(m_clip), out(damaged);
      QVERIFY(head.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(head.read(2000));  // the start of the file: no index (moov atom)
    }
    d.OutputDirEdit()->setText(dir.filePath("damaged-out"));
    test::Convert(d);
    QCOMPARE(Statuses(d), QStringList{"失败"});
    const QString reason = QString::fromStdString(TheProcessJob().m_failReasons[0]);
    QVERIFY2(!reason.contains("@ 0x") && !reason.contains("[mov"), qPrintable(reason));
    const QStringList tip = d.Grid()->GetItemTip(1, 4).split(u'\n');
    QCOMPARE(tip[0], QStringLiteral("文件已损坏"));
    QVERIFY(tip.size() >= 3);  // the technical text over more than one line
    for (const QString& line : tip) QVERIFY2(line.size() <= 60 && !line.contains("0x"), qPrintable(line));
  }

  // The output folder is made ready before the job: a blank text or one that cannot be
  // a folder is refused with the system's reason and nothing starts; missing folders
  // are made, parents included. FILE stands for a regular file in the scratch folder.
  void outputFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");  // "": the job runs; ERR: the reason's place
    QTest::addColumn<int>("error");
    QTest::newRow("empty") << "" << "请先填写输出目录!" << 0;
    QTest::newRow("blank") << "   " << "请先填写输出目录!" << 0;
    // <FILE>, <RO>, <DIR> and <ERR> stand for the scratch paths and the system's text.
    QTest::newRow("below a file") << "<FILE>/sub" << "无法创建输出目录:<FILE>/sub\n<ERR>" << ENOTDIR;
    QTest::newRow("two levels below a file") << "<FILE>/a/b" << "无法创建输出目录:<FILE>/a/b\n<ERR>" << ENOTDIR;
    QTest::newRow("a file itself") << "<FILE>" << "无法创建输出目录:<FILE>\n<ERR>" << ENOTDIR;
    QTest::newRow("read-only folder") << "<RO>" << "输出目录不可写:<RO>\n<ERR>" << EACCES;
    QTest::newRow("missing parents made") << "<DIR>/new/a/b" << "" << 0;
    QTest::newRow("trailing separator") << "<DIR>/slash/" << "" << 0;
    // A leading ~ is the home folder (<DIR>/home here); a name from the working folder
    // is refused, so no folder appears wherever the program was started.
    QTest::newRow("home folder") << "~/Videos/out" << "" << 0;
    QTest::newRow("home itself") << "~" << "" << 0;
    QTest::newRow("relative") << "Videos/out" << "输出目录须为完整路径（以 / 或 ~ 开头）:Videos/out" << 0;
    QTest::newRow("another user's home") << "~nobody/out" << "输出目录须为完整路径（以 / 或 ~ 开头）:~nobody/out" << 0;
  }
  void outputFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(int, error);
    QTemporaryDir scratch;
    const QString file = QDir(scratch.path()).filePath("plain.txt");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const QString readOnly = QDir(scratch.path()).filePath("ro");
    QVERIFY(QDir().mkdir(readOnly));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (folder == "<RO>" && ::access(readOnly.toLocal8Bit().constData(), W_OK) == 0)
      QSKIP("this user may write into any folder (root)");
    auto place = [&](QString s) {
      return s.replace("<FILE>", file).replace("<RO>", readOnly).replace("<DIR>", scratch.path());
    };
    folder = place(folder);
    message = place(message).replace("<ERR>", QString::fromLocal8Bit(std::strerror(error)));
    // The home folder and the working folder of this case: both in the scratch folder.
    const QString home = QDir(scratch.path()).filePath("home"), work = QDir(scratch.path()).filePath("work");
    QVERIFY(QDir().mkpath(home) && QDir().mkpath(work));
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldWork = QDir::currentPath();
    qputenv("HOME", home.toUtf8());
    QDir::setCurrent(work);
    auto restore = qScopeGuard([&] {
      qputenv("HOME", oldHome);
      QDir::setCurrent(oldWork);
    });
    const QString written = folder.startsWith(u'~') ? home + folder.mid(1) : folder;

    MainWindow d(m_fake.Parts());
    m_fake.nextFiles = QStringList{m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(folder);
    if (message.isEmpty()) {
      test::Convert(d);
      QVERIFY(m_fake.messages.isEmpty());
      QCOMPARE(Statuses(d), QStringList{"完成"});
      QVERIFY(QFileInfo(QDir(written).filePath("clip.mp4")).size() > 0);
      // The box, the folder opened at the end: the folder written to.
      QCOMPARE(d.OutputDirEdit()->text(), written);
      QCOMPARE(m_fake.opened, QStringList{written});
    } else {
      test::WithoutModal([&] { test::Convert(d); });
      QCOMPARE(m_fake.messages, QStringList{message});
      QCOMPARE(Statuses(d), QStringList{"准备"});
      QVERIFY(!TheProcessJob().IsWorkerRunning());
      QVERIFY(QFileInfo(file).isFile());
      QVERIFY(QDir(readOnly).isEmpty());
      QCOMPARE(d.OutputDirEdit()->text(), folder);
    }
    QVERIFY2(QDir(work).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), "made in the working folder");
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }

  // A lone separator keeps its old meaning: Convert ends without a word.
  void separatorAloneEndsSilently() {
    MainWindow d(m_fake.Parts());
    m_fake.nextFiles = QStringList{m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText("/");
    test::WithoutModal([&] { test::Convert(d); });
    QVERIFY(m_fake.messages.isEmpty());
    QVERIFY(!d.IsTimerRunning(1));
    QCOMPARE(Statuses(d), QStringList{"准备"});
  }

  void applicationStartsWithOrWithoutSkin_data() {
    QTest::addColumn<bool>("withSkin");
    QTest::newRow("no skin file") << false;
    QTest::newRow("skin file") << true;
  }
  void applicationStartsWithOrWithoutSkin() {
    QFETCH(bool, withSkin);
    QTemporaryDir cwd;
    const QString sheet = QStringLiteral("QDialog { background: #dde8f8; }");
    if (withSkin) {
      QDir(cwd.path()).mkpath("Skins");
      QFile f(QDir(cwd.path()).filePath("Skins/xpblue.smf"));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(sheet.toUtf8());
    }
    const QString before = QDir::currentPath();
    QDir::setCurrent(cwd.path());
    ui::Application app(m_fake.Parts());
    QString skinWhileRunning;
    bool mainWindowRan = false;
    test::WhileModal(
        [&](QWidget* w) {
          mainWindowRan = qobject_cast<MainWindow*>(w) && app.m_pMainWnd == w;
          skinWhileRunning = qApp->styleSheet();
          w->close();
        },
        [&] { QVERIFY(!app.InitInstance()); });
    QCOMPARE(app.ExitInstance(), 0);
    QDir::setCurrent(before);
    QVERIFY(mainWindowRan);
    QCOMPARE(skinWhileRunning, withSkin ? sheet : QString());
    QCOMPARE(qApp->styleSheet(), QString());  // released at exit
    QVERIFY(!app.m_pMainWnd);
  }
};

QTEST_MAIN(ConversionTest)
#include "conversion_test.moc"
