// Stand-ins for the services that keep a computer awake, for the inhibitor's tests.
//   fake_inhibit portal RECORD [WATCH]: org.freedesktop.portal.Desktop on the session bus;
//     each Inhibit call exports a request object and returns its path, each Close of one
//     is recorded.
//   fake_inhibit login RECORD [WATCH]: org.freedesktop.login1 on the system bus; each
//     Inhibit call returns the write end of a new pipe, and the moment every copy of it
//     is closed (the read end sees its end) is recorded as "released".
// Each record line ends with "output=present" or "output=absent": whether WATCH existed
// at that moment (a job's output, to tell whether the call came before or after it).
// Prints "ready" once the name is its own.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QSocketNotifier>
#include <QVariantMap>
#include <cstdio>

namespace {

QString g_record;
QString g_watch;

void Record(const QString& line) {
  QFile file(g_record);
  if (!file.open(QIODevice::Append)) return;
  const bool present = !g_watch.isEmpty() && QFile::exists(g_watch);
  file.write((line + (present ? " output=present" : " output=absent") + '\n').toUtf8());
}

}  // namespace

class PortalRequest : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
 public:
  explicit PortalRequest(QString path) : m_path(std::move(path)) {}
 public slots:
  void Close() {
    Record("close " + m_path);
    QDBusConnection::sessionBus().unregisterObject(m_path);
    deleteLater();
  }

 private:
  QString m_path;
};

class Portal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Inhibit")
 public slots:
  QDBusObjectPath Inhibit(const QString& window, uint flags, const QVariantMap& options) {
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/test/t%1").arg(++m_requests);
    auto* request = new PortalRequest(path);
    QDBusConnection::sessionBus().registerObject(path, request, QDBusConnection::ExportAllSlots);
    Record(QStringLiteral("inhibit window=[%1] flags=%2 reason=[%3] handle=%4")
               .arg(window)
               .arg(flags)
               .arg(options.value(QStringLiteral("reason")).toString(), path));
    return QDBusObjectPath(path);
  }

 private:
  int m_requests = 0;
};

class Login : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    Record(QStringLiteral("inhibit what=%1 who=%2 why=[%3] mode=%4").arg(what, who, why, mode));
    // The read end tells when the caller's copy is closed.
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [notifier, fd = ends[0]] {
      char byte;
      if (::read(fd, &byte, 1) > 0) return;
      Record(QStringLiteral("released"));
      notifier->setEnabled(false);
      ::close(fd);
      notifier->deleteLater();
    });
    QDBusUnixFileDescriptor handed(ends[1]);  // a copy of its own
    ::close(ends[1]);
    return handed;
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3 || (qstrcmp(argv[1], "portal") != 0 && qstrcmp(argv[1], "login") != 0)) {
    std::fprintf(stderr, "usage: fake_inhibit portal|login RECORD [WATCH]\n");
    return 2;
  }
  g_record = QString::fromLocal8Bit(argv[2]);
  if (argc > 3) g_watch = QString::fromLocal8Bit(argv[3]);
  const bool portal = qstrcmp(argv[1], "portal") == 0;
  QDBusConnection bus = portal ? QDBusConnection::sessionBus() : QDBusConnection::systemBus();
  Portal portalService;
  Login loginService;
  QObject* service = portal ? static_cast<QObject*>(&portalService) : &loginService;
  const QString path = portal ? QStringLiteral("/org/freedesktop/portal/desktop") : QStringLiteral("/org/freedesktop/login1");
  const QString name = portal ? QStringLiteral("org.freedesktop.portal.Desktop") : QStringLiteral("org.freedesktop.login1");
  if (!bus.registerObject(path, service, QDBusConnection::ExportAllSlots) || !bus.registerService(name)) {
    std::fprintf(stderr, "fake_inhibit: the bus refused the name\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_inhibit.moc"
