#include "desktop/dbus_connection.h"

#include <errno.h>
#include <poll.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tovanta::dbus {
namespace {

constexpr const char* kSystemBusSocket = "/var/run/dbus/system_bus_socket";
// An authentication line longer than this is not the bus talking.
constexpr size_t kMaxAuthLine = 512;
// Descriptors taken in one read, and held waiting for their message, at most.
constexpr size_t kFdsPerRead = 16;
constexpr size_t kMaxWaitingFds = 64;
constexpr size_t kReadChunk = 4096;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    if (i + 2 >= value.size()) return std::nullopt;
    const int high = HexDigit(value[i + 1]);
    const int low = HexDigit(value[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(char(high << 4 | low));
    i += 2;
  }
  return out;
}

// Waits until 'fd' is ready for 'events' (or has failed: the next call says how); false
// once the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, int(std::min<long long>(left, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

UniqueFd ConnectTo(const SocketAddress& address, Clock::time_point deadline) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // A path ends with a NUL; an abstract name starts with one and has none at its end.
  if (address.name.empty() || address.name.size() + 1 > sizeof(sa.sun_path)) return {};
  socklen_t length;
  if (address.abstract) {
    std::memcpy(sa.sun_path + 1, address.name.data(), address.name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + address.name.size());
  } else {
    std::memcpy(sa.sun_path, address.name.data(), address.name.size());
    length = socklen_t(offsetof(sockaddr_un, sun_path) + address.name.size() + 1);
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return {};
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&sa), length) == 0) return fd;
  // EAGAIN: the listener's backlog is full; taken as a bus that does not answer.
  if (errno != EINPROGRESS && errno != EINTR) return {};
  if (!WaitFor(fd.get(), POLLOUT, deadline)) return {};
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  return fd;
}

std::vector<SocketAddress> FromVariable(const char* name, std::vector<SocketAddress> fallback) {
  const char* value = std::getenv(name);
  if (value && *value) return ParseAddresses(value);
  return fallback;
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

std::vector<SocketAddress> ParseAddresses(std::string_view addresses) {
  std::vector<SocketAddress> out;
  while (!addresses.empty()) {
    const size_t end = addresses.find(';');
    std::string_view entry = addresses.substr(0, end);
    addresses = end == std::string_view::npos ? std::string_view() : addresses.substr(end + 1);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") continue;
    entry.remove_prefix(colon + 1);
    std::optional<SocketAddress> found;
    bool good = true;
    while (good && !entry.empty()) {
      const size_t comma = entry.find(',');
      const std::string_view pair = entry.substr(0, comma);
      entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        good = false;
        break;
      }
      const std::string_view key = pair.substr(0, equals);
      if (key != "path" && key != "abstract") continue;  // guid= and the like
      const std::optional<std::string> value = Unescape(pair.substr(equals + 1));
      // One socket per address, with a name.
      if (!value || value->empty() || found) {
        good = false;
        break;
      }
      found = SocketAddress{*value, key == "abstract"};
    }
    if (good && found) out.push_back(*found);
  }
  return out;
}

std::vector<SocketAddress> SessionBus() {
  std::vector<SocketAddress> fallback;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    const std::string path = std::string(runtime) + "/bus";
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) fallback.push_back({path, false});
  }
  return FromVariable("DBUS_SESSION_BUS_ADDRESS", fallback);
}

std::vector<SocketAddress> SystemBus() {
  return FromVariable("DBUS_SYSTEM_BUS_ADDRESS", {SocketAddress{kSystemBusSocket, false}});
}

std::unique_ptr<Connection> Connection::Open(const std::vector<SocketAddress>& addresses, bool wantFds,
                                             Clock::time_point deadline) {
  for (const SocketAddress& address : addresses) {
    if (Clock::now() >= deadline) break;
    UniqueFd fd = ConnectTo(address, deadline);
    if (!fd.valid()) continue;
    std::unique_ptr<Connection> connection(new Connection(std::move(fd)));
    if (!connection->Authenticate(wantFds, deadline)) continue;
    Outgoing hello;
    hello.destination = "org.freedesktop.DBus";
    hello.path = "/org/freedesktop/DBus";
    hello.interface = "org.freedesktop.DBus";
    hello.member = "Hello";
    const std::optional<Reply> reply = connection->Call(hello, deadline);
    if (reply && reply->header.type == MessageType::kMethodReturn) return connection;
  }
  return nullptr;
}

bool Connection::Authenticate(bool wantFds, Clock::time_point deadline) {
  // A NUL first (where credentials would go on some systems), then our uid, in decimal,
  // written in hex.
  std::string hello("\0AUTH EXTERNAL ", 15);
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : std::to_string(::getuid())) {
    hello.push_back(kHex[(c >> 4) & 0xf]);
    hello.push_back(kHex[c & 0xf]);
  }
  hello += "\r\n";
  if (!Send(hello, deadline)) return false;
  const std::optional<std::string> ok = ReadLine(deadline);
  if (!ok || ok->rfind("OK ", 0) != 0) return false;
  if (wantFds) {
    if (!Send("NEGOTIATE_UNIX_FD\r\n", deadline)) return false;
    const std::optional<std::string> answer = ReadLine(deadline);
    if (!answer) return false;
    m_fdsAgreed = *answer == "AGREE_UNIX_FD";
  }
  m_inFds.clear();  // none belongs to a message
  return Send("BEGIN\r\n", deadline);
}

std::optional<std::string> Connection::ReadLine(Clock::time_point deadline) {
  for (;;) {
    const size_t end = m_in.find("\r\n");
    if (end != std::string::npos) {
      std::string line = m_in.substr(0, end);
      m_in.erase(0, end + 2);
      return line;
    }
    if (m_in.size() > kMaxAuthLine || !ReadSome(deadline)) return std::nullopt;
  }
}

bool Connection::Send(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(size_t(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(m_fd.get(), POLLOUT, deadline)) continue;
    m_broken = true;
    return false;
  }
  return true;
}

bool Connection::ReadSome(Clock::time_point deadline) {
  if (m_broken) return false;
  for (;;) {
    char data[kReadChunk];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kFdsPerRead)];
    iovec io{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(m_fd.get(), &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (WaitFor(m_fd.get(), POLLIN, deadline)) continue;
      return false;  // the deadline passed: not broken, but nothing more to wait for now
    }
    if (got <= 0) {
      m_broken = true;  // the bus went, or failed
      return false;
    }
    // Every descriptor that came is owned at once, so that none is leaked whatever follows.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        m_inFds.emplace_back(fd);
      }
    }
    // Descriptors lost on the way, or more than any message of ours needs, or more bytes
    // than a message may have: the stream can no longer be trusted.
    if ((msg.msg_flags & MSG_CTRUNC) || m_inFds.size() > kMaxWaitingFds ||
        m_in.size() + size_t(got) > kMaxMessageSize + kReadChunk) {
      m_broken = true;
      return false;
    }
    m_in.append(data, size_t(got));
    return true;
  }
}

std::optional<Reply> Connection::NextMessage() {
  if (m_broken) return std::nullopt;
  const std::optional<size_t> size = MessageSize(m_in);
  if (!size) {
    m_broken = true;
    return std::nullopt;
  }
  if (*size == 0 || *size > m_in.size()) return std::nullopt;
  std::optional<Message> message = ParseMessage(std::string_view(m_in).substr(0, *size));
  // A message's descriptors come with its first bytes, so they are all here by now.
  if (!message || message->unixFds > m_inFds.size()) {
    m_broken = true;
    return std::nullopt;
  }
  Reply reply;
  reply.body.assign(message->body);
  message->body = {};
  reply.header = std::move(*message);
  for (uint32_t i = 0; i < reply.header.unixFds; ++i) {
    reply.fds.push_back(std::move(m_inFds.front()));
    m_inFds.pop_front();
  }
  m_in.erase(0, *size);
  return reply;
}

std::optional<Reply> Connection::Call(const Outgoing& call, Clock::time_point deadline) {
  if (m_broken) return std::nullopt;
  Outgoing message = call;
  message.type = MessageType::kMethodCall;
  message.serial = ++m_lastSerial;
  if (!Send(Marshal(message), deadline)) return std::nullopt;
  for (;;) {
    while (std::optional<Reply> reply = NextMessage()) {
      const MessageType type = reply->header.type;
      if ((type == MessageType::kMethodReturn || type == MessageType::kError) &&
          reply->header.replySerial == message.serial)
        return reply;
      // Anything else (the bus's NameAcquired signal, a reply to nothing we wait for) is
      // dropped, with its descriptors.
    }
    if (!ReadSome(deadline)) return std::nullopt;
  }
}

}  // namespace tovanta::dbus
