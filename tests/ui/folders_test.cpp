// Whole folders in the window (dropped, given as arguments, picked from the Add button's
// menu): their media files in name order, outputs mirroring the tree, the window working
// while a folder is read; and the choice beside the output folder for outputs that are
// there already.
#include <sys/stat.h>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ui/framework/settings.h"
#include "ui/framework/single_instance.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

class FoldersTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_top;    // top/x/a.avi, top/y/a.avi, and what is not to be added
  QString m_lone;   // a clip outside it
  QString m_empty;  // a folder with no media file to be added

  QStringList Column(MainWindow& d, int col) {
    QStringList cells;
    for (int r = 1; r < d.Grid()->GetRowCount(); ++r) cells << d.Grid()->GetItemText(r, col);
    return cells;
  }
  QStringList Subfolders(MainWindow& d) {
    QStringList s;
    for (int r = 1; r < d.Grid()->GetRowCount(); ++r) s << ui::RowSubfolder(*d.Grid(), r);
    return s;
  }
  QComboBox* IfExists(MainWindow& d) { return qobject_cast<QComboBox*>(d.Control(ctl::kIfOutputExists)); }
  QString Out(const QString& name) { return QDir(m_dir.path()).filePath(name); }
  static void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // The files of a folder and of its subfolders, relative to it, sorted.
  static QStringList FilesUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    for (const char* sub : {"top/x", "top/y", "top/.hidden", "empty"}) QVERIFY(dir.mkpath(sub));
    m_top = dir.filePath("top");
    m_empty = dir.filePath("empty");
    const QString clip =
        test::MakeClip(dir, "top/x/a.avi",
                       {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "mp2", "-shortest"});
    QVERIFY(!clip.isEmpty());
    // The same name in another folder, media in hidden places, a text named as a clip.
    for (const char* copy : {"top/y/a.avi", "top/.b.avi", "top/.hidden/c.avi", "empty/.d.avi", "lone.avi"})
      QVERIFY(QFile::copy(clip, dir.filePath(copy)));
    Write(dir.filePath("top/x/notes.avi"), "no media here");
    Write(dir.filePath("top/readme.txt"), "nor here");
    Write(dir.filePath("empty/list.txt"), "none");
    m_lone = dir.filePath("lone.avi");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
  }
  void init() { m_fake.messages.clear(); }

  // A folder dropped on the list or given on the command line (the same paths a second
  // start hands over), with a file given by itself after it: the folder's media files in
  // name order, each with its subfolder, then the file; after Convert the outputs mirror
  // the tree (the two a.avi never meet) and the lone file keeps the flat rule.
  void folderRowsMirrorTheTree_data() {
    QTest::addColumn<bool>("dropped");
    QTest::newRow("dropped") << true;
    QTest::newRow("argument") << false;
  }
  void folderRowsMirrorTheTree() {
    QFETCH(bool, dropped);
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    if (dropped) {
      QVERIFY(test::DropOnList(d, {m_top, m_lone}));
      QTRY_COMPARE_WITH_TIMEOUT(d.Grid()->GetRowCount(), 4, 60000);
    } else {
      // Relative to the working folder, as a shell passes them.
      d.OpenFiles(ui::FileArguments({"tovanta", "top", "lone.avi"}, QDir(m_dir.path())));
    }
    test::WaitForProbes(d);
    QCOMPARE(Column(d, 0), (QStringList{m_top + "/x/a.avi", m_top + "/y/a.avi", m_lone}));
    QCOMPARE(Subfolders(d), (QStringList{"x", "y", ""}));
    QCOMPARE(m_fake.messages, QStringList());

    const QString out = Out(dropped ? "out-dropped" : "out-argument");
    d.OutputDirEdit()->setText(out);
    test::Convert(d);
    QCOMPARE(Column(d, 4), QStringList(3, QStringLiteral("完成")));
    QCOMPARE(FilesUnder(out), (QStringList{"lone.mp4", "x/a.mp4", "y/a.mp4"}));
    for (const QString& output : FilesUnder(out))
      QVERIFY2(test::ProbeSeconds(QDir(out).filePath(output)) > 0.5, qPrintable(output));
  }

  // A folder without media files adds nothing and is named in the batch's one message,
  // beside a refused file.
  void folderWithoutMediaSaysSo() {
    MainWindow d(m_fake.Parts());
    const QString bad = m_top + "/readme.txt";
    d.OpenFiles({m_empty, bad});
    test::WaitForProbes(d);
    QCOMPARE(d.Grid()->GetRowCount(), 1);
    QCOMPARE(m_fake.messages.size(), 1);
    const QStringList entries = m_fake.messages[0].split(QStringLiteral("\n\n"));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0], "文件夹:" + m_empty + " 中没有媒体文件");
    QVERIFY(entries[1].startsWith("文件:" + bad + " 无效!"));
  }

  // The Add button's context menu: files as the button, and a folder through the folder
  // picker; a cancelled picker adds nothing.
  void addButtonMenuAddsAFolder() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QWidget* add = d.Control(ctl::kAddButton);
    QStringList items;
    auto openMenuAndPick = [&](Qt::Key key) {
      QContextMenuEvent event(QContextMenuEvent::Keyboard, add->rect().center(),
                              add->mapToGlobal(add->rect().center()));
      QApplication::sendEvent(add, &event);
      QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      QCOMPARE(menu, d.AddMenu());
      items.clear();
      for (QAction* a : menu->actions()) items << a->text();
      QTest::keyClick(menu, key);
    };
    m_fake.nextFolder.clear();
    openMenuAndPick(Qt::Key_O);
    QCOMPARE(items, (QStringList{"添加文件(&F)...", "添加文件夹(&O)..."}));
    QCOMPARE(m_fake.lastFolderTitle, QStringLiteral("选择要添加的文件夹"));
    QVERIFY(!d.IsProbing());
    QCOMPARE(d.Grid()->GetRowCount(), 1);

    m_fake.nextFolder = m_top + "/";
    openMenuAndPick(Qt::Key_O);
    test::WaitForProbes(d);
    QCOMPARE(Subfolders(d), (QStringList{"x", "y"}));
    const int picks = m_fake.pickerRuns;
    m_fake.nextFiles = QStringList{m_lone};
    openMenuAndPick(Qt::Key_F);
    test::WaitForProbes(d);
    QCOMPARE(m_fake.pickerRuns, picks + 1);
    QCOMPARE(Column(d, 0).last(), m_lone);
    QCOMPARE(Subfolders(d).last(), QString());
  }

  // While the folder is read the window's event loop keeps turning: the probe of its
  // first file waits until the loop, turning meanwhile, lets it go.
  void windowTurnsWhileAFolderIsRead() {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false, started = false, gaveUp = false;
    MainWindow d(m_fake.Parts());
    d.SetProbeFunction([&](const std::string& path) {
      {
        std::unique_lock lock(mutex);
        if (!started) {
          started = true;
          // A scan on the window's thread would hold the loop that releases it.
          gaveUp = !released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        }
      }
      return ProbeMediaPath(path);
    });
    int turnsWhileHeld = 0;
    QTimer turn;
    turn.setInterval(0);
    connect(&turn, &QTimer::timeout, &d, [&] {
      std::lock_guard lock(mutex);
      if (!started || release) return;
      QVERIFY(d.IsProbing());
      QCOMPARE(d.Grid()->GetRowCount(), 1);
      if (++turnsWhileHeld == 20) {
        release = true;
        released.notify_all();
      }
    });
    turn.start();
    d.OpenFiles({m_top});
    test::WaitForProbes(d);
    turn.stop();
    QVERIFY(!gaveUp);
    QCOMPARE(turnsWhileHeld, 20);
    QCOMPARE(Column(d, 0), (QStringList{m_top + "/x/a.avi", m_top + "/y/a.avi"}));
  }

  // The choice is kept between runs, and the first run numbers.
  void ifExistsChoiceSurvivesARestart_data() {
    QTest::addColumn<int>("choice");
    QTest::newRow("skip") << 1;
    QTest::newRow("number") << 0;
  }
  void ifExistsChoiceSurvivesARestart() {
    QFETCH(int, choice);
    QFile::remove(QDir(m_dir.path()).filePath("config/Tovanta/tovanta.conf"));
    for (int run = 0; run < 2; ++run) {
      ui::QtSettingsStore store;
      ui::Platform platform = m_fake.Parts();
      platform.settings = &store;
      MainWindow d(platform);
      QCOMPARE(IfExists(d)->count(), 2);
      QCOMPARE(IfExists(d)->currentIndex(), run == 0 ? 0 : choice);
      QCOMPARE(d.SkipExistingChoice(), run == 1 && choice == 1);
      IfExists(d)->setCurrentIndex(choice);
      d.show();
      d.close();
    }
  }

  // With skip chosen, a file whose complete output is there is not converted: the output
  // stays as it was, no numbered one is written, and its row says 跳过. Numbering, the
  // default, writes the next free name.
  void skipLeavesACompleteOutputAlone() {
    MainWindow d(m_fake.Parts());
    d.OpenFiles({m_lone});
    test::WaitForProbes(d);
    const QString out = Out("out-skip");
    d.OutputDirEdit()->setText(out);
    test::Convert(d);
    QCOMPARE(Column(d, 4), QStringList{"完成"});
    const QString output = QDir(out).filePath("lone.mp4");
    struct stat before {};
    QVERIFY(::stat(QFile::encodeName(output).constData(), &before) == 0);

    IfExists(d)->setCurrentIndex(IfExists(d)->findText(QStringLiteral("跳过已完成")));
    QVERIFY(d.SkipExistingChoice());
    test::Convert(d);
    QCOMPARE(Column(d, 4), QStringList{"跳过"});
    QCOMPARE(FilesUnder(out), QStringList{"lone.mp4"});
    struct stat after {};
    QVERIFY(::stat(QFile::encodeName(output).constData(), &after) == 0);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    IfExists(d)->setCurrentIndex(IfExists(d)->findText(QStringLiteral("编号另存")));
    test::Convert(d);
    QCOMPARE(Column(d, 4), QStringList{"完成"});
    QCOMPARE(FilesUnder(out), (QStringList{"lone(0).mp4", "lone.mp4"}));
    QCOMPARE(m_fake.messages, QStringList());
  }
};

QTEST_MAIN(FoldersTest)
#include "folders_test.moc"
