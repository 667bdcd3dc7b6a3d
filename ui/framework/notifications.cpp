/*
 * Sends desktop notifications over the session bus and runs a caller's action when the user picks
 * it. Notify returns at once; the asynchronous reply brings the id under which the action is
 * stored, and the service's signals later look it up or erase it.
 */
#include "ui/framework/notifications.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusMessage>
#include <QVariantMap>

namespace tovanta::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

BusNotifier::BusNotifier() = default;
BusNotifier::~BusNotifier() = default;

void BusNotifier::Notify(const QString& summary, const QString& body, const QString& actionLabel,
                         std::function<void()> act) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a bus the action is dropped unrun.
  if (!bus.isConnected()) return;
  if (!m_listening) {
    // Stays false unless both connections succeed, so a later Notify tries again.
    m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(OnActionInvoked(uint, QString))) &&
                  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                              SLOT(OnClosed(uint, uint)));
  }
  // "default" is a click on the notification itself, "open" its button; both open.
  const QStringList actions{QStringLiteral("default"), actionLabel, QStringLiteral("open"), actionLabel};
  const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tovanta")}};
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // The 0 replaces no earlier notification; the -1 leaves the expiry time to the service.
  call << QStringLiteral("Tovanta") << uint(0) << QStringLiteral("tovanta") << summary << body << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, act = std::move(act)](QDBusPendingCallWatcher* w) {
    const QDBusPendingReply<uint> reply = *w;
    w->deleteLater();
    // An error reply carries no id to store the action under.
    if (!reply.isError() && act) m_actions[reply.value()] = act;
  });
}

void BusNotifier::OnActionInvoked(uint id, const QString& key) {
  if (key != QStringLiteral("default") && key != QStringLiteral("open")) return;
  const auto it = m_actions.find(id);
  if (it == m_actions.end()) return;
  // Runs a copy: if the action spins an event loop, OnClosed may erase the map entry while it is
  // still running.
  const std::function<void()> act = it->second;
  act();
}

// Erasing an id that has no entry does nothing, so notifications sent without an action need no
// check.
void BusNotifier::OnClosed(uint id, uint) { m_actions.erase(id); }

}  // namespace tovanta::ui
