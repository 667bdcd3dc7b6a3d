#include "desktop/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>
#include <system_error>
#include <thread>

namespace tovanta {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalInhibit = QStringLiteral("org.freedesktop.portal.Inhibit");
const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kWho = QStringLiteral("Tovanta");
// A bus that does not answer in this time is taken as absent: the job does not wait on it.
constexpr int kCallTimeoutMs = 2000;

// The bus connection lives on a thread of the library's, which the first call waits for;
// where no thread can start (memory runs short) that wait never ends. Then the job goes on
// without holding sleep off.
bool ThreadCanStart() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

SleepInhibitor::~SleepInhibitor() { Release(); }

SleepInhibitor::Holder SleepInhibitor::Hold(const QString& why) {
  if (m_holder != Holder::kNone) return m_holder;
  if (!ThreadCanStart()) return m_holder;
  if (HoldThroughPortal(why))
    m_holder = Holder::kPortal;
  else if (HoldThroughLogin(why))
    m_holder = Holder::kLogin;
  return m_holder;
}

bool SleepInhibitor::HoldThroughPortal(const QString& why) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInhibit, QStringLiteral("Inhibit"));
  // No window identifier: the headless converter has none, and the portal needs none to inhibit.
  call << QString() << uint(kPortalSuspendAndIdle) << QVariantMap{{QStringLiteral("reason"), why}};
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QDBusObjectPath handle = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst());
  if (handle.path().isEmpty()) return false;
  m_portalRequest = handle.path();
  return true;
}

bool SleepInhibitor::HoldThroughLogin(const QString& why) {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected() || !(bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing)) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(kLoginService, kLoginPath, kLoginManager, QStringLiteral("Inhibit"));
  call << QString::fromLatin1(kLoginWhat) << kWho << why << QStringLiteral("block");
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The reply's descriptor is ours while this copy lives; logind holds off sleep until
  // every copy of it is closed.
  const QDBusUnixFileDescriptor lock = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
  if (!lock.isValid()) return false;
  m_lock = lock;
  return true;
}

void SleepInhibitor::Release() {
  if (m_holder == Holder::kPortal) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage close = QDBusMessage::createMethodCall(kPortalService, m_portalRequest, kPortalRequest, QStringLiteral("Close"));
    // Waited for, so that the inhibition has ended when this returns (the process may
    // end next, but need not).
    bus.call(close, QDBus::Block, kCallTimeoutMs);
    m_portalRequest.clear();
  }
  m_lock = QDBusUnixFileDescriptor();  // closes logind's descriptor
  m_holder = Holder::kNone;
}

}  // namespace tovanta
