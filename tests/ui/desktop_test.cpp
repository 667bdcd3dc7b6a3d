// The end of a job on the desktop: the notification through a fake notification
// service on the private session bus this test runs under, its action opening the
// output folder, the folder opener that stays silent without a program for folders,
// and the job's progress in the window title.
#include <fcntl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/framework/notifications.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {

// Sends what is written to standard error to a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const QString& path) {
    std::fflush(stderr);
    m_saved = ::dup(2);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(m_saved, 2);
    ::close(m_saved);
  }

 private:
  int m_saved = -1;
};

void WriteScript(const QString& path, const QByteArray& body) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("#!/bin/sh\n" + body);
  f.close();
  QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class DesktopTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip;
  QProcess m_service;
  QString m_record;

  void FillList(MainWindow& d, const QString& outFolder) {
    test::FillListWithAVanishingFile(m_fake, d, m_clip, QDir(m_dir.path()), outFolder);
  }
  QList<QJsonObject> Recorded() {
    QList<QJsonObject> calls;
    for (const QString& line : ReadAll(m_record).split(u'\n', Qt::SkipEmptyParts))
      calls << QJsonDocument::fromJson(line.toUtf8()).object();
    return calls;
  }
  void AskService(const char* method, const QVariantList& args) {
    QDBusInterface service("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications");
    const QDBusMessage reply = service.callWithArgumentList(QDBus::Block, method, args);
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
  }

  void StartService() {
    m_service.start(QStringLiteral(FAKE_NOTIFICATIONS_EXE), {m_record});
    QVERIFY(m_service.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += m_service.readAllStandardOutput()).contains("ready") ||
                                 m_service.state() != QProcess::Running,
                             30000);
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications"));
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_clip = test::MakeAvClip(QDir(m_dir.path()), "clip.mp4", 2);
    QVERIFY(!m_clip.isEmpty());
    // The test runs under a bus of its own (dbus-run-session): the fake service there.
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
    m_record = QDir(m_dir.path()).filePath("notify-calls.jsonl");
    StartService();
  }
  void cleanupTestCase() {
    if (m_service.state() == QProcess::Running) {
      m_service.terminate();
      if (!m_service.waitForFinished(10000)) m_service.kill();
    }
  }
  void init() {
    m_fake.messages.clear();
    m_fake.opened.clear();
    m_fake.notes.clear();
  }

  // The window hands its counts to the notifier of its platform; the bus notifier
  // sends them with the open action, and only that action of that notification opens
  // the output folder, through the platform's opener.
  void jobEndIsNotifiedAndTheActionOpensTheFolder() {
    ui::BusNotifier notifier;
    ui::Platform parts = m_fake.Parts();
    parts.notifier = &notifier;
    MainWindow d(parts);
    const QString out = QDir(m_dir.path()).filePath("notified") + u'/';
    FillList(d, out);
    QFile::remove(m_record);
    test::Convert(d);
    // The folder is opened at the end as before, whatever the notification does.
    QCOMPARE(m_fake.opened, QStringList{out});

    QTRY_COMPARE_WITH_TIMEOUT(Recorded().size(), 1, 30000);
    const QJsonObject call = Recorded().first();
    QCOMPARE(call["summary"].toString(), QStringLiteral("转换完成"));
    QCOMPARE(call["body"].toString(), QStringLiteral("已转换 1 个文件，失败 1 个"));
    QCOMPARE(call["actions"].toArray().toVariantList(),
             (QVariantList{"default", "打开输出文件夹", "open", "打开输出文件夹"}));
    QCOMPARE(call["replaces"].toInt(), 0);
    QCOMPARE(call["icon"].toString(), QStringLiteral("tovanta"));
    QCOMPARE(call["hints"].toObject()["desktop-entry"].toString(), QStringLiteral("tovanta"));
    QCOMPARE(call["timeout"].toInt(), -1);
    const uint id = uint(call["id"].toInt());
    QTRY_COMPARE_WITH_TIMEOUT(notifier.Waiting(), size_t(1), 30000);

    // Signals arrive in order: once the last one here has opened the folder, the ones
    // before it (another notification's id, a key of no action) were seen and ignored.
    m_fake.opened.clear();
    AskService("InvokeAction", {id + 100, QStringLiteral("default")});
    AskService("InvokeAction", {id, QStringLiteral("dismiss")});
    AskService("InvokeAction", {id, QStringLiteral("default")});
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.opened, QStringList{out}, 30000);
    AskService("InvokeAction", {id, QStringLiteral("open")});
    QTRY_COMPARE_WITH_TIMEOUT(m_fake.opened, (QStringList{out, out}), 30000);

    // A closed notification's action is forgotten.
    AskService("CloseNotification", {id});
    QTRY_COMPARE_WITH_TIMEOUT(notifier.Waiting(), size_t(0), 30000);
  }

  // Without a notification service nothing is kept, nothing runs and nothing is said.
  void withoutAServiceNothingIsSent() {
    m_service.terminate();
    QVERIFY(m_service.waitForFinished(10000));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QTRY_VERIFY_WITH_TIMEOUT(!bus->isServiceRegistered("org.freedesktop.Notifications"), 30000);
    ui::BusNotifier notifier;
    bool acted = false;
    const QString errors = QDir(m_dir.path()).filePath("no-service-errors.txt");
    {
      StderrCapture capture(errors);
      notifier.Notify("s", "b", "a", [&] { acted = true; });
      // The call's watcher goes once the error reply is in.
      QVERIFY(!notifier.findChildren<QDBusPendingCallWatcher*>().isEmpty());
      QTRY_VERIFY_WITH_TIMEOUT(notifier.findChildren<QDBusPendingCallWatcher*>().isEmpty(), 30000);
    }
    QCOMPARE(notifier.Waiting(), size_t(0));
    QVERIFY(!acted);
    QCOMPARE(ReadAll(errors), QString());
    StartService();  // again, for what follows
  }

  // The job's progress stands in front of the title while it runs; the title is the
  // window's own again at the end.
  void titleShowsTheProgress() {
    MainWindow d(m_fake.Parts());
    FillList(d, QDir(m_dir.path()).filePath("titled"));
    const QString title = d.windowTitle();
    QVERIFY(!title.isEmpty());
    QStringList titles;
    connect(&d, &QWidget::windowTitleChanged, this, [&](const QString& t) { titles << t; });
    QString whileRunning;
    test::WhileModal([&](QWidget*) { whileRunning = d.windowTitle(); }, [&] { test::Convert(d); });
    const QRegularExpression progress("^(\\d+)% - " + QRegularExpression::escape(title) + "$");
    QVERIFY2(progress.match(whileRunning).hasMatch(), qPrintable(whileRunning));
    QVERIFY(titles.size() >= 2);
    QCOMPARE(titles.first(), "0% - " + title);
    QCOMPARE(titles.last(), title);
    int last = -1;
    for (qsizetype i = 0; i + 1 < titles.size(); ++i) {
      const QRegularExpressionMatch m = progress.match(titles[i]);
      QVERIFY2(m.hasMatch(), qPrintable(titles[i]));
      QVERIFY(m.captured(1).toInt() >= last && m.captured(1).toInt() <= 100);
      last = m.captured(1).toInt();
    }
  }

  // The desktop's opener runs xdg-open only when xdg-mime names a program for folders,
  // and neither tool's output reaches standard error.
  void folderOpenerAsksForAHandlerFirst_data() {
    QTest::addColumn<QByteArray>("query");  // the xdg-mime script; empty: no xdg-mime at all
    QTest::addColumn<bool>("opens");
    // xdg-open below always fails, loudly.
    QTest::newRow("a handler") << QByteArray("echo files.desktop\n") << true;
    QTest::newRow("no handler") << QByteArray("echo 'xdg-mime: nothing' >&2\n") << false;
    QTest::newRow("query fails") << QByteArray("echo 'xdg-mime: broken' >&2\nexit 4\n") << false;
    QTest::newRow("no xdg-mime") << QByteArray() << false;
  }
  void folderOpenerAsksForAHandlerFirst() {
    QFETCH(QByteArray, query);
    QFETCH(bool, opens);
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString opened = bin.filePath("opened.txt");
    const QString state = bin.filePath("handler");  // the query script, chosen per step
    WriteScript(bin.filePath("xdg-open"),
                "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do echo \"xdg-open: error $i\" >&2; done\n"
                "echo noise\nprintf '%s\\n' \"$1\" >> '" + opened.toUtf8() + "'\nexit 3\n");
    if (!query.isEmpty()) WriteScript(bin.filePath("xdg-mime"), "exec sh '" + state.toUtf8() + "'\n");
    QFile s(state);
    QVERIFY(s.open(QIODevice::WriteOnly));
    s.write(query);
    s.close();

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin");
    const QString errors = bin.filePath("errors.txt");
    const QString first = QDir(m_dir.path()).filePath("first folder");
    const QString second = QDir(m_dir.path()).filePath("second folder");
    {
      StderrCapture capture(errors);
      ui::QtPlatform().opener->Open(first);
      // Then with a handler for sure: once its folder is recorded, a run of xdg-open
      // for the first one would have been recorded before it.
      WriteScript(bin.filePath("xdg-mime"), "echo files.desktop\n");
      ui::QtPlatform().opener->Open(second);
      QTRY_VERIFY_WITH_TIMEOUT(ReadAll(opened).contains(second) && (!opens || ReadAll(opened).contains(first)),
                               30000);
    }
    qputenv("PATH", path);
    QStringList lines = ReadAll(opened).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, (opens ? QStringList{first, second} : QStringList{second}));
    QCOMPARE(ReadAll(errors), QString());
  }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
