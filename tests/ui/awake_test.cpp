// The computer kept awake while the window's job runs: with the portal on a private
// session bus (a stand-in records the call and its close) no notice shows; with no
// service at all the progress window says so in one line. Each case runs as a process of
// its own (the bus a process first reaches stays its bus).
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/job_record.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

class AwakeTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_clip;
  QProcess m_bus, m_portal;

  // Runs a job of the clip; the texts of the progress window's labels seen meanwhile.
  QStringList ConvertAndWatch(MainWindow& d, const QString& out) {
    m_fake.nextFiles = {m_clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(out);
    QStringList seen;
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, [&] {
      if (QDialog* window = d.Progress().Window())
        for (QLabel* l : window->findChildren<QLabel*>())
          if (!seen.contains(l->text())) seen << l->text();
    });
    poll.start();
    d.OnConvert();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!TheProcessJob().IsWorkerRunning() && !d.Progress().HasWindow(), 60000); }();
    poll.stop();
    return seen;
  }

  QString Record() {
    QFile file(m_dir.filePath("portal.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    m_clip = test::MakeAvClip(dir, "clip.mp4", 6);
    QVERIFY(!m_clip.isEmpty());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
  }
  void cleanupTestCase() {
    for (QProcess* p : {&m_portal, &m_bus}) {
      p->kill();
      p->waitForFinished();
    }
  }

  void noServiceSaysSoInOneLine() {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-session").toUtf8());
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-system").toUtf8());
    MainWindow d(m_fake.Parts());
    const QStringList seen = ConvertAndWatch(d, m_dir.filePath("out-none"));
    QVERIFY2(seen.contains(QStringLiteral("无法阻止系统休眠")), qPrintable(seen.join(" | ")));
  }

  void thePortalHoldsUntilTheJobEnds() {
    // A bus that activates nothing, with the portal stand-in on it.
    const QString config = m_dir.filePath("bus.conf");
    QFile conf(config);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                              "</policy></busconfig>\n")
                   .arg(QDir::tempPath())
                   .toUtf8());
    conf.close();
    m_bus.start(QStringLiteral(DBUS_DAEMON_EXE), {"--config-file=" + config, "--nofork", "--print-address"});
    QVERIFY(m_bus.waitForReadyRead(10000));
    const QByteArray address = m_bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.filePath("no-system").toUtf8());
    const QString out = m_dir.filePath("out-portal");
    m_portal.start(QStringLiteral(FAKE_INHIBIT_EXE), {"portal", m_dir.filePath("portal.txt"), out + "/clip.mp4"});
    QVERIFY(m_portal.waitForReadyRead(10000));

    MainWindow d(m_fake.Parts());
    const QStringList seen = ConvertAndWatch(d, out);
    QVERIFY2(!seen.contains(QStringLiteral("无法阻止系统休眠")), qPrintable(seen.join(" | ")));
    QTRY_VERIFY_WITH_TIMEOUT(Record().contains(QStringLiteral("close ")), 10000);
    const QString record = Record();
    QVERIFY2(record.contains(QStringLiteral("flags=12")), qPrintable(record));
    // Asked before the output was there, let go once it was.
    QVERIFY2(record.section(u'\n', 0, 0).endsWith(QStringLiteral("output=absent")), qPrintable(record));
    QVERIFY2(record.section(u'\n', 1, 1).endsWith(QStringLiteral("output=present")), qPrintable(record));
  }
};

QTEST_MAIN(AwakeTest)
#include "awake_test.moc"
