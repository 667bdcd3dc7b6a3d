// Desktop notifications through the session bus's org.freedesktop.Notifications.
#pragma once

#include <QObject>
#include <map>
#include <memory>

#include "ui/framework/platform.h"

namespace tovanta::ui {

class BusNotifier : public QObject, public Notifier {
  Q_OBJECT
 public:
  BusNotifier();
  ~BusNotifier() override;

  // Sends without waiting: the id comes back later, and the action is kept under it
  // until the service says the notification closed.
  void Notify(const QString& summary, const QString& body, const QString& actionLabel,
              std::function<void()> act) override;

  // How many notifications still wait for their action (for tests).
  size_t Waiting() const { return m_actions.size(); }

 private slots:
  void OnActionInvoked(uint id, const QString& key);
  void OnClosed(uint id, uint reason);

 private:
  bool m_listening = false;
  std::map<uint, std::function<void()>> m_actions;
};

}  // namespace tovanta::ui
