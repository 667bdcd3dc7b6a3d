// Convert through the windows on real clips: the progress dialog, the monitor's status
// cells and folder opening, Stop in its three forms, and the application's start.
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "engine/job_record.h"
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

  // A list of the clip and of a file that was there when it was added but is gone
  // when the job runs.
  void FillList(MainWindow& d, const QString& outFolder) {
    const QString vanishing = QDir(m_dir.path()).filePath("vanishing.mp4");
    QFile::copy(m_clip, vanishing);
    m_fake.nextFiles = QStringList{m_clip, vanishing};
    d.OnAddFiles();
    QFile::remove(vanishing);
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    d.OutputDirEdit()->setText(outFolder);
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
          firstLine = d.Progress().m_labelTotal->text();
          boxTicked = qobject_cast<QCheckBox*>(d.Progress().Control(1066))->isChecked();
          flagSet = TheProcessJob().m_bStopPreview;
          QVERIFY(d.IsTimerRunning(1));
        },
        [&] { qobject_cast<QAbstractButton*>(d.Control(1004))->click(); });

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
    QVERIFY(m_fake.messages.isEmpty());
    // Under the offscreen platform there is no window for SDL to draw into.
    QVERIFY(!TheProcessJob().m_bPreview);
    QVERIFY(QByteArray(std::getenv("SDL_WINDOWID")).toLongLong() != 0);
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
        [&] { d.OnConvert(); });
    QVERIFY(enterKeptItOpen);
    QVERIFY(TheProcessJob().m_bStop);
    QVERIFY(!d.IsTimerRunning(1));
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!TheProcessJob().IsWorkerRunning());
    QCOMPARE(Statuses(d), (QStringList{"准备", "准备"}));
    QVERIFY(m_fake.opened.isEmpty());

    // The next job starts afresh after the stopped one.
    QString line;
    test::WhileModal([&](QWidget*) { line = d.Progress().m_labelFile->text(); }, [&] { d.OnConvert(); });
    QCOMPARE(line, QStringLiteral("Converting..."));
    QCOMPARE(Statuses(d), (QStringList{"完成", "失败"}));
    QCOMPARE(m_fake.opened.size(), 1);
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
