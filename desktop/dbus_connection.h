// A connection to a message bus over its unix socket: the address, the authentication,
// the Hello call, and method calls waited for until a deadline. Used from one thread; no
// thread of its own. Nothing it does raises SIGPIPE or outlives the deadline it is given.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dbus_wire.h"

namespace tovanta::dbus {

using Clock = std::chrono::steady_clock;

// A descriptor that is closed when this goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// One unix socket a bus may be reached at: a path, or a name in the abstract namespace.
struct SocketAddress {
  std::string name;
  bool abstract = false;
  bool operator==(const SocketAddress&) const = default;
};

// The unix sockets of a bus address ("unix:path=/run/bus,guid=...;unix:abstract=x"), in
// order; %xx escapes decoded, other keys ignored, other transports and malformed entries
// left out.
std::vector<SocketAddress> ParseAddresses(std::string_view addresses);
// Where the session bus is: DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus where that
// is a socket.
std::vector<SocketAddress> SessionBus();
// Where the system bus is: DBUS_SYSTEM_BUS_ADDRESS, else its well-known socket.
std::vector<SocketAddress> SystemBus();

// A reply: its header, its body (in the header's byte order) and the descriptors that came
// with it (each closed when the reply goes, unless taken).
struct Reply {
  Message header;  // its body view is cleared: the bytes are in 'body'
  std::string body;
  std::vector<UniqueFd> fds;
};

class Connection {
 public:
  // Connects to the first address that takes us and answers as a bus before 'deadline':
  // authenticates as our user, asks to pass descriptors where 'wantFds', says Hello.
  // nullptr where none does.
  static std::unique_ptr<Connection> Open(const std::vector<SocketAddress>& addresses, bool wantFds,
                                          Clock::time_point deadline);
  // Whether the bus agreed to pass descriptors.
  bool canPassFds() const { return m_fdsAgreed; }

  // Sends the call and waits for its reply (a return or an error), reading past whatever
  // else comes; nullopt when the deadline passes first, or the connection fails or sends
  // a malformed message (after which it is of no more use).
  std::optional<Reply> Call(const Outgoing& call, Clock::time_point deadline);

 private:
  explicit Connection(UniqueFd fd) : m_fd(std::move(fd)) {}
  bool Authenticate(bool wantFds, Clock::time_point deadline);
  std::optional<std::string> ReadLine(Clock::time_point deadline);
  bool Send(std::string_view bytes, Clock::time_point deadline);
  bool ReadSome(Clock::time_point deadline);
  // Takes the next whole message from what was read; nullopt while none is whole (or the
  // connection is broken).
  std::optional<Reply> NextMessage();

  UniqueFd m_fd;
  std::string m_in;              // read, not yet taken
  std::deque<UniqueFd> m_inFds;  // descriptors read, not yet given to a message
  uint32_t m_lastSerial = 0;
  bool m_fdsAgreed = false;
  bool m_broken = false;
};

}  // namespace tovanta::dbus
