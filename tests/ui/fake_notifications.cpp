// A stand-in for the desktop's notification service, for the window tests. It takes
// org.freedesktop.Notifications on the session bus, appends every Notify call to the
// file named by its one argument as a line of JSON, and emits ActionInvoked or
// closes a notification when asked through InvokeAction / CloseNotification. It
// prints "ready" once the name is its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

class Service : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  explicit Service(QString record) : m_record(std::move(record)) {}

 public slots:
  uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int timeout) {
    const uint id = ++m_lastId;
    QJsonObject call{{"id", int(id)},          {"app", app},   {"replaces", int(replaces)},
                     {"icon", icon},           {"summary", summary}, {"body", body},
                     {"actions", QJsonArray::fromStringList(actions)},
                     {"hints", QJsonObject::fromVariantMap(hints)}, {"timeout", timeout}};
    QFile file(m_record);
    if (file.open(QIODevice::Append)) file.write(QJsonDocument(call).toJson(QJsonDocument::Compact) + '\n');
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  void CloseNotification(uint id) { emit NotificationClosed(id, 3); }
  void InvokeAction(uint id, const QString& key) { emit ActionInvoked(id, key); }

 signals:
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);

 private:
  QString m_record;
  uint m_lastId = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_notifications <record file>\n");
    return 2;
  }
  Service service(QString::fromLocal8Bit(argv[1]));
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "fake_notifications: the bus refused the name\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_notifications.moc"
