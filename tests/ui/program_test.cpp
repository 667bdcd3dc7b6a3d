// The program's start and end: the line it prints without a display or with one it
// cannot reach, --help and --version without one, and SIGTERM,
// SIGINT and SIGHUP, in this process on the main window and on real child processes.
#include <signal.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

#include "engine/job_record.h"
#include "ui/framework/display.h"
#include "ui/framework/termination_signals.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {

// The signal masks of a running process, from /proc: "SigCgt" (caught), "SigIgn".
quint64 SignalMask(qint64 pid, const QByteArray& field) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16);
  return 0;
}
quint64 Bit(int signal) { return quint64(1) << (signal - 1); }

// ffprobe reads the file to its end without an error and finds a duration.
bool Plays(const QString& path) {
  QProcess p;
  p.start(QStringLiteral(FFPROBE_EXE), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return false;
  return !p.readAllStandardError().trimmed().size() && p.readAllStandardOutput().trimmed().toDouble() > 0;
}

QProcessEnvironment ChildEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", home);
  env.remove("XDG_VIDEOS_DIR");
  // The program's instance socket, settings and bus stay the test's own: a program
  // running elsewhere for this user neither takes these starts nor gets their files.
  env.insert("TMPDIR", home);
  env.remove("XDG_RUNTIME_DIR");  // so the socket is in a folder of TMPDIR
  env.remove("XDG_CONFIG_HOME");
  // Each start keeps its list in a folder of its own: a job a signal cut off is not
  // asked about by the next start.
  static int starts = 0;
  env.insert("XDG_STATE_HOME", home + QStringLiteral("/state-%1").arg(++starts));
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  return env;
}

}  // namespace

class ProgramTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_long;

  // Starts the program, waits until its three handlers are in place (or, for one the
  // process inherited as ignored, until the others are).
  void StartAndWaitForHandlers(QProcess& p, const QString& program, const QStringList& args,
                               quint64 expected = Bit(SIGTERM) | Bit(SIGINT) | Bit(SIGHUP)) {
    p.setProcessEnvironment(ChildEnvironment(m_dir.path()));
    p.start(program, args);
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        (SignalMask(p.processId(), "SigCgt") & expected) == expected || p.state() != QProcess::Running, 60000);
    QCOMPARE(p.state(), QProcess::Running);
  }
  // The child says "ready" once its modal window is up.
  void WaitForReady(QProcess& p) {
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += p.readAllStandardOutput()).contains("ready") || p.state() != QProcess::Running,
                             60000);
    QCOMPARE(p.state(), QProcess::Running);
  }
  void ExpectCleanExit(QProcess& p) {
    QVERIFY(p.waitForFinished(120000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_long = test::MakeAvClip(QDir(m_dir.path()), "long.mp4", 30);
    QVERIFY(!m_long.isEmpty());
    QVERIFY(ui::InstallTerminationSignals());
  }

  void displayAvailable_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform");  // QT_QPA_PLATFORM; "-" for unset
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("available");
    QTest::newRow("nothing") << "-"
                             << "-"
                             << "-" << QStringList{} << false;
    QTest::newRow("empty texts") << ""
                                 << ""
                                 << "" << QStringList{} << false;
    QTest::newRow("X display") << ":0"
                               << "-"
                               << "-" << QStringList{} << true;
    QTest::newRow("Wayland display") << "-"
                                     << "wayland-0"
                                     << "-" << QStringList{} << true;
    QTest::newRow("offscreen") << "-"
                               << "-"
                               << "offscreen" << QStringList{} << true;
    QTest::newRow("minimal") << "-"
                             << "-"
                             << "minimal" << QStringList{} << true;
    QTest::newRow("vnc with options") << "-"
                                      << "-"
                                      << "vnc:size=800x600" << QStringList{} << true;
    QTest::newRow("list with a headless one") << "-"
                                              << "-"
                                              << "wayland;offscreen" << QStringList{} << true;
    QTest::newRow("xcb needs a display") << "-"
                                         << "-"
                                         << "xcb" << QStringList{} << false;
    QTest::newRow("-platform offscreen") << "-"
                                         << "-"
                                         << "-" << QStringList{"-platform", "offscreen"} << true;
    QTest::newRow("-platform wins over the variable") << "-"
                                                      << "-"
                                                      << "offscreen" << QStringList{"-platform", "xcb"} << false;
    QTest::newRow("-platform without a name") << "-"
                                              << "-"
                                              << "-" << QStringList{"-platform"} << false;
  }
  void displayAvailable() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QFETCH(QStringList, args);
    std::map<std::string, QByteArray> env;
    if (display != "-") env["DISPLAY"] = display.toUtf8();
    if (wayland != "-") env["WAYLAND_DISPLAY"] = wayland.toUtf8();
    if (platform != "-") env["QT_QPA_PLATFORM"] = platform.toUtf8();
    std::vector<QByteArray> storage{"tovanta"};
    for (const QString& a : args) storage.push_back(a.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& s : storage) argv.push_back(s.constData());
    const bool got = ui::DisplayAvailable(static_cast<int>(argv.size()), argv.data(), [&](const char* name) {
      const auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.constData();
    });
    QTEST(got, "available");
  }

  void withoutADisplayTheProgramSaysSoAndExits1() {
    QProcess p;
    QProcessEnvironment env = ChildEnvironment(m_dir.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVANTA_EXE), {});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(ui::kNoDisplayLine) + "\n");
    QVERIFY(p.readAllStandardOutput().isEmpty());
  }

  // A display that is set but cannot be reached gets the same kind of one line and
  // exit status 1, not Qt's abort.
  void anUnreachableDisplaySaysSoAndExits1_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform");
    int n = 4242;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) ++n;
    const QString x = QStringLiteral(":%1").arg(n);
    QTest::newRow("DISPLAY, Qt's choice") << x << "-"
                                          << "-";
    QTest::newRow("DISPLAY, xcb") << x << "-"
                                  << "xcb";
    QTest::newRow("WAYLAND_DISPLAY, wayland") << "-"
                                              << "tovanta-no-such-socket"
                                              << "wayland";
    QTest::newRow("both, wayland then xcb") << x << "tovanta-no-such-socket"
                                            << "wayland;xcb";
  }
  void anUnreachableDisplaySaysSoAndExits1() {
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    QProcessEnvironment env = ChildEnvironment(m_dir.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) env.remove(name);
    env.insert("XDG_RUNTIME_DIR", m_dir.path());
    std::map<std::string, QByteArray> set;
    if (display != "-") env.insert("DISPLAY", display), set["DISPLAY"] = display.toUtf8();
    if (wayland != "-") env.insert("WAYLAND_DISPLAY", wayland), set["WAYLAND_DISPLAY"] = wayland.toUtf8();
    if (platform != "-") env.insert("QT_QPA_PLATFORM", platform);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVANTA_EXE), {});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const std::string line = ui::UnreachableDisplayLine([&](const char* name) {
      const auto it = set.find(name);
      return it == set.end() ? nullptr : it->second.constData();
    });
    QCOMPARE(err, QString::fromStdString(line) + "\n");
    QVERIFY(err.contains(display != "-" ? display : wayland));
    QVERIFY(p.readAllStandardOutput().isEmpty());
  }

  // --help and --version answer without a display (and without starting the window).
  void helpAndVersionNeedNoDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::newRow("--help") << "--help"
                            << "Usage: tovanta [OPTION]... [FILE]...\n";
    QTest::newRow("-h") << "-h"
                        << "Usage: tovanta [OPTION]... [FILE]...\n";
    QTest::newRow("--version") << "--version"
                               << "tovanta ";
  }
  void helpAndVersionNeedNoDisplay() {
    QFETCH(QString, option);
    QFETCH(QString, start);
    QProcessEnvironment env = ChildEnvironment(m_dir.path());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TOVANTA_EXE), {option, QStringLiteral("clip.mp4")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardError().isEmpty());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith(start), qPrintable(out));
    if (option != "--version") QVERIFY(out.contains("--version") && out.contains("FILE"));
  }

  void signals_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }

  // In this process: the signal reaches the window through the notifier, the job stops
  // as with Stop (its output finished), and the window closes without a message.
  void signalDuringAJobStops_data() { signals_data(); }
  void signalDuringAJobStops() {
    QFETCH(int, signal);
    MainWindow d(m_fake.Parts());
    QList<int> delivered;
    ui::TerminationNotifier notifier([&](int number) {
      delivered << number;
      d.OnTerminationSignal();
    });
    test::ConvertOneAtATime(d);  // so the second file never starts
    m_fake.nextFiles = QStringList{m_long, m_long};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath(QStringLiteral("stopped-%1").arg(signal)));
    d.show();
    QSignalSpy closed(&d, &QDialog::rejected);
    m_fake.messages.clear();
    m_fake.opened.clear();

    // The signal comes once the first file has converted something (a stopped output
    // with nothing in it is not kept), however slowly this build converts.
    test::WhileModal(
        [&](QWidget*) {
          QTRY_VERIFY_WITH_TIMEOUT(TheProcessJob().m_nFileProgress.load() >= 3, 60000);
          QCOMPARE(::raise(signal), 0);
        },
        [&] { test::Convert(d); });

    const ConversionJob& job = TheProcessJob();
    QCOMPARE(delivered, QList<int>{signal});
    QVERIFY(job.m_bStop);
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!d.IsTimerRunning(1));
    QVERIFY(!job.IsWorkerRunning());
    QCOMPARE(closed.size(), 1);
    QVERIFY(!d.isVisible());
    QVERIFY(m_fake.opened.isEmpty());    // not a completed job
    QVERIFY(m_fake.messages.isEmpty());  // nothing stands in the way of the exit
    // The file that was converting when the signal came has a finished output; the
    // second never started.
    QCOMPARE(job.m_nCurrentFile.load(), 1);
    const QString output = QString::fromStdString(job.m_outputFiles[0]);
    QVERIFY2(Plays(output), qPrintable(output));
  }

  void signalWhenIdleClosesTheWindow_data() { signals_data(); }
  void signalWhenIdleClosesTheWindow() {
    QFETCH(int, signal);
    MainWindow d(m_fake.Parts());
    ui::TerminationNotifier notifier([&](int) { d.OnTerminationSignal(); });
    QSignalSpy closed(&d, &QDialog::rejected);
    QTimer::singleShot(0, &d, [&] { ::raise(signal); });
    d.DoModal();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!d.Progress().HasWindow());
  }

  // The real program, idle: each signal ends it with status 0.
  void idleProgramExitsWith0_data() { signals_data(); }
  void idleProgramExitsWith0() {
    QFETCH(int, signal);
    QProcess p;
    StartAndWaitForHandlers(p, QStringLiteral(TOVANTA_EXE), {});
    if (QTest::currentTestFailed()) return;
    ::kill(static_cast<pid_t>(p.processId()), signal);
    ExpectCleanExit(p);
  }

  // Started under nohup, the program keeps ignoring SIGHUP and still ends on SIGTERM.
  void inheritedIgnoredHangupStaysIgnored() {
    QProcess p;
    p.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
    StartAndWaitForHandlers(p, QStringLiteral(TOVANTA_EXE), {}, Bit(SIGTERM) | Bit(SIGINT));
    QVERIFY(SignalMask(p.processId(), "SigIgn") & Bit(SIGHUP));
    QVERIFY(!(SignalMask(p.processId(), "SigCgt") & Bit(SIGHUP)));
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ExpectCleanExit(p);
  }

  // A child started like the program converts forty copies of the long clip; the
  // signal stops it: status 0, fewer outputs than files, every output plays.
  void convertingProgramStopsAndExitsWith0_data() { signals_data(); }
  void convertingProgramStopsAndExitsWith0() {
    QFETCH(int, signal);
    const QString out = QDir(m_dir.path()).filePath(QStringLiteral("child-%1").arg(signal));
    QStringList args{"convert", out};
    for (int i = 0; i < 40; ++i) args << m_long;
    QProcess p;
    StartAndWaitForHandlers(p, QStringLiteral(SIGNAL_CHILD_EXE), args);
    WaitForReady(p);
    if (QTest::currentTestFailed()) return;
    // Signal once the first output has some of the clip in it: a file of the output
    // folder the child has open (it has no name until it is finished).
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().startsWith(out + u'/') && fd.size() >= 64 * 1024) return true;
          return false;
        }(),
        60000);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    ExpectCleanExit(p);
    const QFileInfoList outputs = QDir(out).entryInfoList(QDir::Files);
    QVERIFY(!outputs.isEmpty());
    QVERIFY2(outputs.size() < 40, "the job ran to its end: the signal stopped nothing");
    for (const QFileInfo& f : outputs) QVERIFY2(Plays(f.filePath()), qPrintable(f.fileName()));
  }

  // A modal window over the main window (here the about box) ends as well.
  void signalEndsAModalWindowToo() {
    QProcess p;
    StartAndWaitForHandlers(p, QStringLiteral(SIGNAL_CHILD_EXE), {"about"});
    WaitForReady(p);
    if (QTest::currentTestFailed()) return;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ExpectCleanExit(p);
  }
};

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
