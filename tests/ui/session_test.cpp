// What lasts between runs and between starts: the window's choices in QSettings, the
// files of the command line, and a second start handing its files to the first one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

#include "engine/job_record.h"
#include "ui/framework/local_names.h"
#include "ui/framework/settings.h"
#include "ui/framework/single_instance.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"
#include "ui/windows/row_path.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {

QComboBox* TypeList(MainWindow& d) { return qobject_cast<QComboBox*>(d.Control(ctl::kConvertType)); }

QList<int> Positions(MainWindow& d) {
  QList<int> at{TypeList(d)->currentIndex()};
  for (int l = 0; l < kListCount; ++l) at << d.ListOf(static_cast<ParamList>(l))->currentIndex();
  at << qobject_cast<QComboBox*>(d.Control(ctl::kPictureShape))->currentIndex();
  return at;
}

// A socket file with nobody behind it, as a killed instance leaves it.
bool MakeStaleSocket(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  if (fd < 0 || name.size() >= int(sizeof addr.sun_path)) return false;
  std::memcpy(addr.sun_path, name.constData(), name.size());
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound && QFileInfo::exists(path);
}

}  // namespace

class SessionTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip;

  QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_dir.path());
    env.insert("TMPDIR", m_dir.path());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");  // the kept list too
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("XDG_RUNTIME_DIR", m_dir.filePath("runtime"));  // where the instance socket is
    return env;
  }
  // Runs the application with `arguments` until `done` holds (checked every few
  // milliseconds while its window runs), then closes the window.
  void RunApplication(ui::Application& app, const std::function<bool(MainWindow&)>& done) {
    QTimer poll;
    QElapsedTimer since;
    since.start();
    connect(&poll, &QTimer::timeout, [&] {
      auto* w = qobject_cast<MainWindow*>(app.m_pMainWnd);
      if (!w || QApplication::activeModalWidget() != w) return;
      if (done(*w) || since.elapsed() > 120000) w->close();
    });
    poll.start(10);
    app.InitInstance();
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("media"));
    QVERIFY(QDir(m_dir.path()).mkpath("runtime"));
    QVERIFY(QFile::setPermissions(m_dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_clip = test::MakeAvClip(QDir(m_dir.path() + "/media"), "clip.mp4", 1);
    QVERIFY(!m_clip.isEmpty());
    // The settings file and the instance socket of this process are the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
    qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.filePath("runtime")));
  }
  void init() {
    m_fake.messages.clear();
    m_fake.opened.clear();
    m_fake.nextFiles.reset();
    QFile::remove(m_dir.filePath("config/Tovanta/tovanta.conf"));
  }

  // Everything chosen in one window is there in the next one, read back from the file.
  void settingsSurviveARestart() {
    const QString out = m_dir.filePath("kept-out") + u'/';
    QList<int> chosen;
    {
      ui::QtSettingsStore store;
      ui::Platform parts = m_fake.Parts();
      parts.settings = &store;
      MainWindow d(parts);
      TypeList(d)->setCurrentIndex(3);
      d.OnSelchangeConvertType();
      for (int l = 0; l < kListCount; ++l) {
        QComboBox* list = d.ListOf(static_cast<ParamList>(l));
        if (list->count() > 1) list->setCurrentIndex(list->count() - 1 == list->currentIndex() ? 0 : list->count() - 1);
      }
      qobject_cast<QComboBox*>(d.Control(ctl::kPictureShape))->setCurrentIndex(2);
      chosen = Positions(d);
      m_fake.nextFiles = QStringList{m_clip};
      d.OnAddFiles();
      test::WaitForProbes(d);
      QCOMPARE(m_fake.lastPickerFolder, QString());  // nothing stored yet
      d.OutputDirEdit()->setText(out);
      // The stop-preview box ticked during a job.
      test::WhileModal(
          [&](QWidget*) {
            auto* box = qobject_cast<QCheckBox*>(d.Progress().Control(ctl::kStopPreview));
            QVERIFY(box && !box->isChecked());
            box->click();
          },
          [&] { test::Convert(d); });
      d.show();
      d.close();
    }
    QVERIFY(QFileInfo::exists(m_dir.filePath("config/Tovanta/tovanta.conf")));

    ui::QtSettingsStore store;
    ui::Platform parts = m_fake.Parts();
    parts.settings = &store;
    MainWindow d(parts);
    QCOMPARE(Positions(d), chosen);
    QCOMPARE(d.OutputDirEdit()->text(), out);
    m_fake.nextFiles = QStringList{m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    QCOMPARE(m_fake.lastPickerFolder, QFileInfo(m_clip).absolutePath());
    bool ticked = false, flag = false;
    test::WhileModal(
        [&](QWidget*) {
          auto* box = qobject_cast<QCheckBox*>(d.Progress().Control(ctl::kStopPreview));
          ticked = box && box->isChecked();
          flag = TheProcessJob().m_bStopPreview.load();
        },
        [&] { test::Convert(d); });
    QVERIFY(ticked);
    QVERIFY(flag);
  }

  // A stored position the lists do not have is left as the start-up preset set it;
  // the others are still taken.
  void storedChoicesOutOfRangeAreIgnored_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("type past the end") << "job/type" << QVariant(kConversionTypeCount);
    QTest::newRow("negative type") << "job/type" << QVariant(-1);
    QTest::newRow("type not a number") << "job/type" << QVariant("mp4");
    QTest::newRow("list past the end") << "job/list/0" << QVariant(1000);
    QTest::newRow("negative list position") << "job/list/2" << QVariant(-1);
    QTest::newRow("shape past the end") << "picture/shape" << QVariant(3);
  }
  void storedChoicesOutOfRangeAreIgnored() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QList<int> preset;
    {
      MainWindow fresh(m_fake.Parts());
      preset = Positions(fresh);
    }
    ui::QtSettingsStore store;
    store.SetValue(key, value);
    // One valid choice beside it: the last list one step away from its preset.
    const int last = kListCount - 1;
    const int other = preset[last + 1] == 0 ? 1 : 0;
    store.SetValue(QString("job/list/%1").arg(last), other);
    store.Sync();
    ui::Platform parts = m_fake.Parts();
    parts.settings = &store;
    MainWindow d(parts);
    QList<int> expected = preset;
    expected[last + 1] = other;
    QCOMPARE(Positions(d), expected);
  }

  void fileArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");  // relative ones against /home/user/here
    QTest::newRow("none") << QStringList{"tovanta"} << QStringList{};
    QTest::newRow("relative and absolute")
        << QStringList{"tovanta", "a.mp4", "/m/b.avi"} << QStringList{"/home/user/here/a.mp4", "/m/b.avi"};
    QTest::newRow("dots cleaned") << QStringList{"tovanta", "../x/./c.mp4"} << QStringList{"/home/user/x/c.mp4"};
    QTest::newRow("options skipped") << QStringList{"tovanta", "--fullscreen", "-v", "d.mp4"}
                                     << QStringList{"/home/user/here/d.mp4"};
    QTest::newRow("after --, names with a dash")
        << QStringList{"tovanta", "--", "-e.mp4", "--"} << QStringList{"/home/user/here/-e.mp4", "/home/user/here/--"};
    QTest::newRow("file URL") << QStringList{"tovanta", "file:///m/f%20g.mkv"} << QStringList{"/m/f g.mkv"};
    QTest::newRow("file URL of a name that is not UTF-8")
        << QStringList{"tovanta", "file:///m/%FF%C3%A9%E9.mkv"}
        << QStringList{ui::DecodeLocalName("/m/\xff\xc3\xa9\xe9.mkv")};
    QTest::newRow("empty argument") << QStringList{"tovanta", ""} << QStringList{};
  }
  void fileArguments() {
    QFETCH(QStringList, arguments);
    QTEST(ui::FileArguments(arguments, QDir("/home/user/here")), "files");
  }

  // Names as bytes and back: valid UTF-8 as text, every other byte kept and shown as
  // U+FFFD, whatever is around it.
  void localNamesKeepEveryByte_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTF-8") << QByteArray("/m/视频 é 😀.mp4") << QString::fromUtf8("/m/视频 é 😀.mp4");
    QTest::newRow("Latin-1") << QByteArray("/m/caf\xe9.mp4") << QString::fromUtf8("/m/caf\uFFFD.mp4");
    QTest::newRow("cut short sequences") << QByteArray("\xe8\xa7 \xf0\x9f\x98")
                                         << QString::fromUtf8("\uFFFD\uFFFD \uFFFD\uFFFD\uFFFD");
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf\x62") << QString::fromUtf8("a\uFFFD\uFFFDb");
    QTest::newRow("an encoded surrogate") << QByteArray("\xed\xb3\xbf") << QString::fromUtf8("\uFFFD\uFFFD\uFFFD");
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString::fromUtf8("\uFFFD\uFFFD\uFFFD\uFFFD");
    QTest::newRow("beside a pair") << QByteArray("\xf0\x9f\x82\x80\x80\xff")
                                   << QString::fromUtf8("\U0001F080\uFFFD\uFFFD");
  }
  void localNamesKeepEveryByte() {
    QFETCH(QByteArray, bytes);
    const QString name = ui::DecodeLocalName(bytes);
    QCOMPARE(ui::EncodeLocalName(name), bytes);
    QTEST(ui::DisplayName(name), "shown");
  }

  // The file dialog reads such a name with U+FFFD; the path it gives is found again
  // among the folder's entries (the folder's own name may be one too), unless two
  // entries read alike.
  void pickedNameThatIsNotUtf8IsFoundAgain() {
    const QByteArray folder = QFile::encodeName(m_dir.path()) + "/picked \xfe";
    QVERIFY(::mkdir(folder.constData(), 0700) == 0);
    const QByteArray one = folder + "/one \xff.mp4";
    const QByteArray twinA = folder + "/twin \xe9.mp4", twinB = folder + "/twin \xe8.mp4";
    for (const QByteArray& name : {one, twinA, twinB}) {
      const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
      QVERIFY(fd >= 0);
      ::close(fd);
    }
    QCOMPARE(ui::EncodeLocalName(ui::RecoverLocalName(QFile::decodeName(one))), one);
    QCOMPARE(ui::RecoverLocalName(QFile::decodeName(twinA)), QFile::decodeName(twinA));
    QCOMPARE(ui::RecoverLocalName(m_clip), m_clip);
  }

  // The application adds the command line's files once its window is up, as Add files
  // adds picked ones: the same row, the same message for a file it rejects.
  void commandLineFilesAreAdded() {
    const QString bad = m_dir.filePath("notes.txt");
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a media file\n");
    f.close();
    QString pickedRow, pickedMessage;
    {
      MainWindow picked(m_fake.Parts());
      m_fake.nextFiles = QStringList{m_clip, bad};
      picked.OnAddFiles();
      test::WaitForProbes(picked);
      QCOMPARE(picked.Grid()->GetRowCount(), 2);
      QCOMPARE(m_fake.messages.size(), 1);
      pickedRow = picked.Grid()->GetItemText(1, 0);
      pickedMessage = m_fake.messages.first();
      m_fake.messages.clear();
    }
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    ui::Application app(m_fake.Parts(), {"tovanta", "media/clip.mp4", "notes.txt"});
    QStringList rows;
    RunApplication(app, [&](MainWindow& w) {
      if (m_fake.messages.isEmpty()) return false;
      for (int r = 1; r < w.Grid()->GetRowCount(); ++r) rows << w.Grid()->GetItemText(r, 0);
      return true;
    });
    QDir::setCurrent(cwd);
    QCOMPARE(rows, QStringList{pickedRow});
    QCOMPARE(m_fake.messages, QStringList{pickedMessage});
  }

  // The real program started a second time hands its file (made absolute) to the
  // running application's window and ends with 0, having said nothing.
  void secondStartHandsItsFilesToTheFirst() {
    ui::SingleInstance first(ui::InstanceName());
    QVERIFY(!first.HandOverOrListen({}));
    QVERIFY(first.IsListening());
    ui::Application app(m_fake.Parts(), {"tovanta"});
    app.m_pInstance = &first;
    QProcess second;
    second.setProcessEnvironment(ChildEnvironment());
    second.setWorkingDirectory(m_dir.filePath("media"));
    QStringList rows;
    bool started = false;
    RunApplication(app, [&](MainWindow& w) {
      if (!started) second.start(QStringLiteral(TOVANTA_EXE), {"clip.mp4"}), started = true;
      if (w.Grid()->GetRowCount() < 2 || second.state() != QProcess::NotRunning) return false;
      for (int r = 1; r < w.Grid()->GetRowCount(); ++r) rows << w.Grid()->GetItemText(r, 0);
      return true;
    });
    if (second.state() != QProcess::NotRunning) {
      second.kill();
      second.waitForFinished();
      QFAIL("the second start did not end");
    }
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardError(), QByteArray());
    QCOMPARE(rows, QStringList{m_clip});
    QVERIFY(m_fake.messages.isEmpty());
  }

  // A folder named on the command line, or by a second start of the real program, is
  // read into the window as a dropped one: its media files, each with its subfolder.
  void folderFromTheCommandLineOrASecondStart_data() {
    QTest::addColumn<bool>("secondStart");
    QTest::newRow("command line") << false;
    QTest::newRow("second start") << true;
  }
  void folderFromTheCommandLineOrASecondStart() {
    QFETCH(bool, secondStart);
    const QDir media(m_dir.filePath("media"));
    for (const char* sub : {"tree/x", "tree/y"}) QVERIFY(media.mkpath(sub));
    for (const char* copy : {"tree/x/a.mp4", "tree/y/a.mp4"})
      QVERIFY(QFile::exists(media.filePath(copy)) || QFile::copy(m_clip, media.filePath(copy)));
    ui::SingleInstance first(ui::InstanceName());
    QVERIFY(!first.HandOverOrListen({}));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(media.path()));
    ui::Application app(m_fake.Parts(), secondStart ? QStringList{"tovanta"} : QStringList{"tovanta", "tree"});
    app.m_pInstance = &first;
    QProcess second;
    second.setProcessEnvironment(ChildEnvironment());
    second.setWorkingDirectory(media.path());
    QStringList rows, subfolders;
    bool started = false;
    RunApplication(app, [&](MainWindow& w) {
      if (secondStart && !started) second.start(QStringLiteral(TOVANTA_EXE), {"tree"}), started = true;
      if (!m_fake.messages.isEmpty()) return true;  // refused
      if (w.Grid()->GetRowCount() < 3 || w.IsProbing()) return false;
      for (int r = 1; r < w.Grid()->GetRowCount(); ++r)
        rows << w.Grid()->GetItemText(r, 0), subfolders << ui::RowSubfolder(*w.Grid(), r);
      return true;
    });
    QDir::setCurrent(cwd);
    if (secondStart) QVERIFY(second.waitForFinished(60000));
    QCOMPARE(rows, (QStringList{media.filePath("tree/x/a.mp4"), media.filePath("tree/y/a.mp4")}));
    QCOMPARE(subfolders, (QStringList{"x", "y"}));
    QVERIFY(m_fake.messages.isEmpty());
  }

  // A socket file left by an instance that did not end cleanly is taken over: the
  // next start listens under the name, and the real program started after it hands
  // its file there.
  void staleSocketIsReplaced() {
    QVERIFY(MakeStaleSocket(ui::InstanceName()));
    ui::SingleInstance instance(ui::InstanceName());
    QVERIFY(!instance.HandOverOrListen({}));
    QVERIFY(instance.IsListening());
    QSignalSpy arrived(&instance, &ui::SingleInstance::filesArrived);
    QProcess second;
    second.setProcessEnvironment(ChildEnvironment());
    second.start(QStringLiteral(TOVANTA_EXE), {"/m/one.mp4", "/m/two.mkv"});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().first().toStringList(), (QStringList{"/m/one.mp4", "/m/two.mkv"}));
  }

  // A name that is not UTF-8 (from another system, an old archive) goes from a second
  // start's command line to the window byte for byte: it is listed, shown with U+FFFD in
  // place of the bytes that are not text, converted, and its output is named from the
  // source's own bytes.
  void aNameThatIsNotUtf8IsListedAndConverted() {
    const QByteArray media = QFile::encodeName(m_dir.filePath("media"));
    const QByteArray raw = media + "/clip \xff\xfe \xc3\xa9 \xe9.mp4";
    QFile::remove(QFile::decodeName(raw));
    QVERIFY(::link(QFile::encodeName(m_clip).constData(), raw.constData()) == 0);
    const QString name = ui::DecodeLocalName(raw);

    ui::SingleInstance first(ui::InstanceName());
    QVERIFY(!first.HandOverOrListen({}));
    QSignalSpy arrived(&first, &ui::SingleInstance::filesArrived);
    QProcess second;
    second.setProcessEnvironment(ChildEnvironment());
    // The bytes through the shell's printf: a QProcess argument is text.
    second.start("/bin/sh", {"-c", "exec \"$0\" \"$(printf '%b' \"$1\")\"", QStringLiteral(TOVANTA_EXE),
                             QFile::decodeName(media) + "/clip \\0377\\0376 \\0303\\0251 \\0351.mp4"});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(arrived.size(), 1);
    const QStringList handed = arrived.first().first().toStringList();
    QCOMPARE(handed.size(), 1);
    QCOMPARE(ui::EncodeLocalName(handed.first()), raw);

    MainWindow d(m_fake.Parts());
    d.OpenFiles(handed);
    test::WaitForProbes(d);
    QCOMPARE(m_fake.messages, QStringList());
    QCOMPARE(d.Grid()->GetRowCount(), 2);
    QCOMPARE(d.Grid()->GetItemText(1, 0),
             QFile::decodeName(media) + QString::fromUtf8("/clip \uFFFD\uFFFD é \uFFFD.mp4"));
    const QString out = m_dir.filePath("bytes-out");
    d.OutputDirEdit()->setText(out);
    test::WhileModal([](QWidget*) {}, [&] { test::Convert(d); });
    QCOMPARE(d.Grid()->GetItemText(1, 4), QStringLiteral("完成"));
    struct stat st {};
    QVERIFY(::stat((QFile::encodeName(out) + "/clip \xff\xfe \xc3\xa9 \xe9.mp4").constData(), &st) == 0);
    QVERIFY(st.st_size > 0);
    QCOMPARE(m_fake.messages, QStringList());
  }

  // Files handed over while a job runs wait for its end, then are added.
  void filesDuringAJobAreAddedAtItsEnd() {
    MainWindow d(m_fake.Parts());
    m_fake.nextFiles = QStringList{m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(m_dir.filePath("during-out"));
    int rowsDuring = -1;
    test::WhileModal(
        [&](QWidget*) {
          d.OpenFiles({m_clip});
          rowsDuring = d.Grid()->GetRowCount();
        },
        [&] { test::Convert(d); });
    test::WaitForProbes(d);
    QCOMPARE(rowsDuring, 2);
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    QCOMPARE(d.Grid()->GetItemText(2, 0), m_clip);
  }
};

QTEST_MAIN(SessionTest)
#include "session_test.moc"
