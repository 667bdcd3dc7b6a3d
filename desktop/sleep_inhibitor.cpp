#include "desktop/sleep_inhibitor.h"

#include <new>

namespace tovanta {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
constexpr const char* kLoginService = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kWho = "Tovanta";
// A bus that does not answer in this time is taken as absent: the job does not wait on it.
constexpr auto kCallTimeout = std::chrono::milliseconds(2000);

// A bus string holds no NUL: the reason ends at one.
std::string_view BusText(const std::string& text) { return std::string_view(text.c_str()); }

// Calls 'member' of 'interface' on 'path' of 'service' and waits for the reply (a return
// or an error) until 'deadline'; the reply's header then views its body.
std::optional<dbus::Reply> CallService(dbus::Connection& bus, const char* service, std::string_view path,
                                       const char* interface, const char* member, const char* signature,
                                       const std::string& body, dbus::Clock::time_point deadline) {
  dbus::Outgoing call;
  call.destination = service;
  call.path = path;
  call.interface = interface;
  call.member = member;
  call.signature = signature;
  call.body = body;
  std::optional<dbus::Reply> reply = bus.Call(call, deadline);
  if (reply) reply->header.body = reply->body;
  return reply;
}

}  // namespace

SleepInhibitor::~SleepInhibitor() { Release(); }

SleepInhibitor::Holder SleepInhibitor::Hold(const std::string& why) {
  if (m_holder != Holder::kNone) return m_holder;
  // Where memory runs short the job goes on without holding sleep off.
  try {
    if (HoldThroughPortal(why))
      m_holder = Holder::kPortal;
    else if (HoldThroughLogin(why))
      m_holder = Holder::kLogin;
  } catch (const std::bad_alloc&) {
  }
  return m_holder;
}

bool SleepInhibitor::HoldThroughPortal(const std::string& why) {
  const auto deadline = dbus::Clock::now() + kCallTimeout;
  std::unique_ptr<dbus::Connection> bus = dbus::Connection::Open(dbus::SessionBus(), false, deadline);
  if (!bus) return false;
  // Inhibit(s window, u flags, a{sv} options): no window identifier (the headless
  // converter has none, and the portal needs none to inhibit), the reason as an option.
  dbus::Writer body;
  body.String("");
  body.Uint32(kPortalSuspendAndIdle);
  const dbus::Writer::ArrayMark options = body.BeginArray(8);
  body.Align(8);
  body.String("reason");
  body.Signature("s");
  body.String(BusText(why));
  body.EndArray(options);
  const std::optional<dbus::Reply> reply =
      CallService(*bus, kPortalService, kPortalPath, kPortalInhibit, "Inhibit", "sua{sv}", body.bytes(), deadline);
  if (!reply) return false;
  const std::optional<std::string_view> handle = dbus::ReturnedObjectPath(reply->header);
  if (!handle) return false;
  m_portalRequest.assign(*handle);
  m_session = std::move(bus);
  return true;
}

bool SleepInhibitor::HoldThroughLogin(const std::string& why) {
  const auto deadline = dbus::Clock::now() + kCallTimeout;
  std::unique_ptr<dbus::Connection> bus = dbus::Connection::Open(dbus::SystemBus(), true, deadline);
  if (!bus || !bus->canPassFds()) return false;
  dbus::Writer body;
  body.String(kLoginWhat);
  body.String(kWho);
  body.String(BusText(why));
  body.String("block");
  std::optional<dbus::Reply> reply =
      CallService(*bus, kLoginService, kLoginPath, kLoginManager, "Inhibit", "ssss", body.bytes(), deadline);
  if (!reply) return false;
  const std::optional<uint32_t> index = dbus::ReturnedUnixFd(reply->header);
  if (!index || *index >= reply->fds.size()) return false;
  // logind holds off sleep until every copy of this descriptor is closed; the others that
  // came, if any, close with the reply. The connection may go: the descriptor is ours.
  m_lock = std::move(reply->fds[*index]);
  return true;
}

void SleepInhibitor::Release() {
  if (m_holder == Holder::kPortal && m_session) {
    // Waited for, so that the inhibition has ended when this returns (the process may
    // end next, but need not).
    try {
      CallService(*m_session, kPortalService, m_portalRequest, kPortalRequest, "Close", "", {},
                  dbus::Clock::now() + kCallTimeout);
    } catch (const std::bad_alloc&) {
      // The connection's end below ends the request too.
    }
  }
  m_session.reset();
  m_portalRequest.clear();
  m_lock.reset();  // closes logind's descriptor
  m_holder = Holder::kNone;
}

}  // namespace tovanta
