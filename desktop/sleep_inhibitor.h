// Keeps the computer awake while a job runs: asks the desktop portal on the session bus
// to hold off idle and suspend, else logind on the system bus, and lets go when the job
// ends (or this object goes, however the job ends).
#pragma once

#include <memory>
#include <string>

#include "desktop/dbus_connection.h"

namespace tovanta {

class SleepInhibitor {
 public:
  // Who holds the computer awake for us.
  enum class Holder { kNone, kPortal, kLogin };

  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // Asks the portal, else logind, to hold off idle and suspend, giving 'why' (UTF-8) as
  // the reason the desktop shows. Returns who holds it (kNone when neither would); held
  // already, it asks nothing again. Blocks for at most a few seconds per bus.
  Holder Hold(const std::string& why);
  // Lets go (closes the portal's request, or logind's descriptor); nothing when not held.
  void Release();
  Holder holder() const { return m_holder; }

  // The portal's flags: 4 suspend, 8 idle.
  static constexpr unsigned kPortalSuspendAndIdle = 4 | 8;
  // What logind is asked to hold off, in its own words.
  static constexpr const char* kLoginWhat = "idle:sleep";

 private:
  bool HoldThroughPortal(const std::string& why);
  bool HoldThroughLogin(const std::string& why);

  Holder m_holder = Holder::kNone;
  // The session bus, kept open while the portal holds: the portal may end a request when
  // the connection that made it goes.
  std::unique_ptr<dbus::Connection> m_session;
  std::string m_portalRequest;  // the portal's handle of our request (kPortal)
  dbus::UniqueFd m_lock;        // logind's descriptor (kLogin): held open until release
};

}  // namespace tovanta
