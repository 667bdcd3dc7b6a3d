// Keeps the computer awake while a job runs: asks the desktop portal on the session bus
// to hold off idle and suspend, else logind on the system bus, and lets go when the job
// ends (or this object goes, however the job ends).
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

namespace tovanta {

class SleepInhibitor {
 public:
  // Who holds the computer awake for us.
  enum class Holder { kNone, kPortal, kLogin };

  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks the portal, else logind, to hold off idle and suspend, giving 'why' as the
  // reason the desktop shows. Returns who holds it (kNone when neither would); held
  // already, it asks nothing again. Blocks for at most a few seconds per bus.
  Holder Hold(const QString& why);
  // Lets go (closes the portal's request, or logind's descriptor); nothing when not held.
  void Release();
  Holder holder() const { return m_holder; }

  // The portal's flags: 4 suspend, 8 idle.
  static constexpr unsigned kPortalSuspendAndIdle = 4 | 8;
  // What logind is asked to hold off, in its own words.
  static constexpr const char* kLoginWhat = "idle:sleep";

 private:
  bool HoldThroughPortal(const QString& why);
  bool HoldThroughLogin(const QString& why);

  Holder m_holder = Holder::kNone;
  QString m_portalRequest;          // the portal's handle of our request (kPortal)
  QDBusUnixFileDescriptor m_lock;   // logind's descriptor (kLogin): held open until release
};

}  // namespace tovanta
