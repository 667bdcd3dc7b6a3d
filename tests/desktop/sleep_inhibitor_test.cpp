// Keeping the computer awake: the portal first, else logind, released when done; with
// stand-in services on two private buses (one plays the session bus, one the system bus).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/sleep_inhibitor.h"
#include "tests/cli/process.h"
#include "tests/engine/media_helpers.h"

namespace tovanta {
namespace {

using namespace std::chrono_literals;
using test::Process;
using test::TempDir;

// A bus of our own: dbus-daemon with a configuration that activates no service, so
// that nothing real answers on it. Its socket goes into a short folder of its own (a
// socket's path holds at most 107 bytes).
class PrivateBus {
 public:
  // Where the bus listens: a socket of its choosing in its folder, a name in the abstract
  // namespace, or its folder's "bus".
  enum class Listen { kFolder, kAbstract, kBusInFolder };
  PrivateBus(const TempDir& dir, const std::string& name, Listen where = Listen::kFolder) {
    char socketDir[] = "/tmp/tovanta-bus-XXXXXX";
    EXPECT_NE(::mkdtemp(socketDir), nullptr);
    m_socketDir = socketDir;
    const std::string config = dir / (name + ".conf");
    const std::string listen = where == Listen::kAbstract      ? "unix:abstract=" + m_socketDir + "/" + name
                               : where == Listen::kBusInFolder ? "unix:path=" + m_socketDir + "/bus"
                                                               : "unix:dir=" + m_socketDir;
    std::ofstream(config) << "<busconfig><type>session</type><listen>" << listen
                          << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                             "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                             "<allow own=\"*\"/></policy></busconfig>\n";
    m_daemon = std::make_unique<Process>(
        std::vector<std::string>{DBUS_DAEMON_EXE, "--config-file=" + config, "--nofork", "--print-address"});
    EXPECT_TRUE(m_daemon->WaitForStdoutLines(1, 10s)) << "dbus-daemon did not start";
    m_address = m_daemon->Stdout().substr(0, m_daemon->Stdout().find('\n'));
  }
  ~PrivateBus() {
    m_daemon.reset();  // ended before its folder goes
    test::Run("rm -rf " + test::Quote(m_socketDir));
  }
  const std::string& address() const { return m_address; }
  const std::string& socketDir() const { return m_socketDir; }

 private:
  std::string m_socketDir;
  std::unique_ptr<Process> m_daemon;
  std::string m_address;
};

// Which stand-ins answer, on which bus.
struct Desktop {
  explicit Desktop(bool portal, bool login, const std::string& watch = "",
                   PrivateBus::Listen sessionListens = PrivateBus::Listen::kFolder)
      : session(dir, "session", sessionListens), system(dir, "system") {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", system.address().c_str(), 1);
    if (portal) portalService = Start("portal", portalRecord, watch);
    if (login) loginService = Start("login", loginRecord, watch);
  }
  std::unique_ptr<Process> Start(const std::string& kind, const std::string& record, const std::string& watch) {
    std::vector<std::string> argv{FAKE_INHIBIT_EXE, kind, record};
    if (!watch.empty()) argv.push_back(watch);
    auto service = std::make_unique<Process>(argv);
    EXPECT_TRUE(service->WaitForStdoutLines(1, 10s)) << kind << " stand-in did not start";
    return service;
  }

  TempDir dir;
  PrivateBus session, system;
  const std::string portalRecord = dir / "portal.txt";
  const std::string loginRecord = dir / "login.txt";
  std::unique_ptr<Process> portalService, loginService;
};

std::string ReadRecord(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The record once it holds 'text' (the stand-ins write as the calls come), or as it is
// after a few seconds.
std::string RecordWith(const std::string& path, const std::string& text) {
  std::string record;
  for (int i = 0; i < 250; ++i) {
    record = ReadRecord(path);
    if (record.find(text) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  return record;
}

// Holds with the inhibitor in a process of its own; the first line says who holds it.
class Holding {
 public:
  Holding() : m_process({HOLD_AWAKE_EXE}) { EXPECT_TRUE(m_process.WaitForStdoutLines(1, 20s)); }
  std::string Holder() const { return m_process.Stdout().substr(0, m_process.Stdout().find('\n')); }
  // Lets go; the process lives on until the object goes.
  void Release() {
    m_process.Signal(SIGUSR1);
    EXPECT_TRUE(m_process.WaitForStdoutLines(2, 10s));
    EXPECT_NE(m_process.Stdout().find("released none"), std::string::npos) << m_process.Stdout();
  }

 private:
  Process m_process;
};

TEST(SleepInhibitor, ThePortalHoldsOffIdleAndSuspendUntilTheRequestIsClosed) {
  Desktop desktop(/*portal=*/true, /*login=*/true);
  Holding holding;
  EXPECT_EQ(holding.Holder(), "portal");
  const std::string held = RecordWith(desktop.portalRecord, "inhibit");
  EXPECT_NE(held.find("flags=12 reason=[testing]"), std::string::npos) << held;
  EXPECT_EQ(held.find("close"), std::string::npos) << held;
  // logind is not asked where the portal answers.
  EXPECT_EQ(ReadRecord(desktop.loginRecord), "");

  holding.Release();
  const std::string handle = held.substr(held.find("handle=") + 7, held.find(' ', held.find("handle=")) - held.find("handle=") - 7);
  EXPECT_NE(RecordWith(desktop.portalRecord, "close").find("close " + handle), std::string::npos)
      << ReadRecord(desktop.portalRecord);
}

TEST(SleepInhibitor, WithoutThePortalLogindsDescriptorIsHeldUntilRelease) {
  Desktop desktop(/*portal=*/false, /*login=*/true);
  Holding holding;
  EXPECT_EQ(holding.Holder(), "login");
  const std::string held = RecordWith(desktop.loginRecord, "inhibit");
  EXPECT_NE(held.find("inhibit what=idle:sleep who=Tovanta why=[testing] mode=block"), std::string::npos) << held;
  // Still held a while later: the descriptor was kept open.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ReadRecord(desktop.loginRecord).find("released"), std::string::npos) << ReadRecord(desktop.loginRecord);

  holding.Release();
  EXPECT_NE(RecordWith(desktop.loginRecord, "released").find("released"), std::string::npos)
      << ReadRecord(desktop.loginRecord);
}

TEST(SleepInhibitor, NeitherServiceNorBusGivesNone) {
  {
    Desktop desktop(/*portal=*/false, /*login=*/false);
    Holding holding;
    EXPECT_EQ(holding.Holder(), "none");
  }
  // No bus at all: said at once, without waiting on anything.
  TempDir dir;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir / "no-session").c_str(), 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir / "no-system").c_str(), 1);
  const auto started = std::chrono::steady_clock::now();
  Holding holding;
  EXPECT_EQ(holding.Holder(), "none");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The session bus is found by each form its address may take; the portal answers on it.
TEST(SleepInhibitor, TheSessionBusIsReachedByEachFormOfItsAddress) {
  const auto escaped = [](const std::string& address) {
    std::string out;
    for (const char c : address.substr(0, address.find(','))) out += c == '/' ? std::string("%2f") : std::string(1, c);
    return out;
  };
  const struct {
    const char* what;
    bool abstract;
    std::function<std::string(const std::string&)> address;
  } kCases[] = {
      {"abstract", true, [](const std::string& a) { return a; }},
      {"a dead socket first", false, [](const std::string& a) { return "unix:path=/tmp/tovanta-no-such-bus;" + a; }},
      {"another transport first", false, [](const std::string& a) { return "tcp:host=127.0.0.1,port=9;" + a; }},
      {"escaped", false, escaped},
  };
  for (const auto& c : kCases) {
    Desktop desktop(/*portal=*/true, /*login=*/false, "",
                    c.abstract ? PrivateBus::Listen::kAbstract : PrivateBus::Listen::kFolder);
    ASSERT_EQ(desktop.session.address().find("unix:abstract=") == 0, c.abstract) << desktop.session.address();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address(desktop.session.address()).c_str(), 1);
    Holding holding;
    EXPECT_EQ(holding.Holder(), "portal") << c.what << ": " << c.address(desktop.session.address());
  }
}

// Without an address the session bus is the runtime folder's "bus".
TEST(SleepInhibitor, WithoutAnAddressTheSessionBusIsTheRuntimeFoldersSocket) {
  Desktop desktop(/*portal=*/true, /*login=*/false, "", PrivateBus::Listen::kBusInFolder);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", desktop.session.socketDir().c_str(), 1);
  Holding holding;
  EXPECT_EQ(holding.Holder(), "portal");
}

// A socket that takes connections (the system queues them) and never says a word.
class SilentSocket {
 public:
  explicit SilentSocket(const std::string& path) : m_path(path) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_fd, 8), 0);
  }
  ~SilentSocket() {
    ::close(m_fd);
    ::unlink(m_path.c_str());
  }
  int fd() const { return m_fd; }

 private:
  std::string m_path;
  int m_fd;
};

TEST(SleepInhibitor, ABusThatNeverAnswersIsTakenAsAbsentInBoundedTime) {
  char socketDir[] = "/tmp/tovanta-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(socketDir), nullptr);
  const std::string dir = socketDir;
  {
    SilentSocket session(dir + "/session"), system(dir + "/system");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir + "/session").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir + "/system").c_str(), 1);
    const auto started = std::chrono::steady_clock::now();
    SleepInhibitor inhibitor;
    EXPECT_EQ(inhibitor.Hold("testing"), SleepInhibitor::Holder::kNone);
    // About two seconds per bus, not more.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 7s);
  }
  ::rmdir(socketDir);
}

size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

// While held, one descriptor is ours: the session bus's connection (the portal), or
// logind's descriptor alone (the system bus's connection closed); none once let go.
TEST(SleepInhibitor, HoldsOneDescriptorAndLeavesNoneBehind) {
  for (const bool portal : {true, false}) {
    Desktop desktop(portal, /*login=*/true);
    const size_t before = OpenDescriptors();
    SleepInhibitor inhibitor;
    EXPECT_EQ(inhibitor.Hold("testing"), portal ? SleepInhibitor::Holder::kPortal : SleepInhibitor::Holder::kLogin);
    EXPECT_EQ(OpenDescriptors(), before + 1) << (portal ? "portal" : "login");
    inhibitor.Release();
    EXPECT_EQ(OpenDescriptors(), before) << (portal ? "portal" : "login");
    EXPECT_NE(RecordWith(portal ? desktop.portalRecord : desktop.loginRecord, portal ? "close" : "released")
                  .find(portal ? "close" : "released"),
              std::string::npos);
  }
}

// A system bus of the test's own that authenticates us and answers Hello, then answers the
// next call with 'reply' (bytes as they are, right or wrong) and the descriptors given,
// and ends once we close the connection (or after a few seconds of silence).
class ScriptedBus {
 public:
  ScriptedBus(const std::string& path, std::string reply, std::vector<int> fds)
      : m_listening(path), m_thread([this, reply = std::move(reply), fds = std::move(fds)] { Serve(reply, fds); }) {}
  ~ScriptedBus() { m_thread.join(); }

 private:
  void Serve(const std::string& reply, const std::vector<int>& fds) {
    pollfd waiting{m_listening.fd(), POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1) return;
    const int fd = ::accept4(m_listening.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string in;
    const auto readMore = [&] {
      pollfd p{fd, POLLIN, 0};
      char bytes[4096];
      const ssize_t got = ::poll(&p, 1, 5000) == 1 ? ::read(fd, bytes, sizeof bytes) : -1;
      if (got > 0) in.append(bytes, size_t(got));
      return got > 0;
    };
    const auto say = [&](const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); };
    const auto nextMessage = [&] {
      for (;;) {
        const std::optional<size_t> size = dbus::MessageSize(in);
        if (size && *size != 0 && *size <= in.size()) {
          in.erase(0, *size);
          return true;
        }
        if (!size || !readMore()) return false;
      }
    };
    bool begun = readMore() && in[0] == '\0';
    if (begun) in.erase(0, 1);
    while (begun) {
      const size_t end = in.find("\r\n");
      if (end == std::string::npos) {
        begun = readMore();
        continue;
      }
      const std::string line = in.substr(0, end);
      in.erase(0, end + 2);
      if (line.rfind("AUTH EXTERNAL ", 0) == 0) say("OK 0123456789abcdef0123456789abcdef\r\n");
      if (line == "NEGOTIATE_UNIX_FD") say("AGREE_UNIX_FD\r\n");
      if (line == "BEGIN") break;
    }
    if (begun && nextMessage()) {
      dbus::Outgoing hello;
      hello.type = dbus::MessageType::kMethodReturn;
      hello.replySerial = 1;
      hello.signature = "s";
      dbus::Writer name;
      name.String(":1.1");
      hello.body = name.bytes();
      say(dbus::Marshal(hello));
    }
    if (begun && nextMessage()) {
      iovec io{const_cast<char*>(reply.data()), reply.size()};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      std::vector<char> control(CMSG_SPACE(sizeof(int) * fds.size()));
      if (!fds.empty()) {
        msg.msg_control = control.data();
        msg.msg_controllen = control.size();
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
      }
      ::sendmsg(fd, &msg, MSG_NOSIGNAL);
      while (readMore()) {
      }
    }
    ::close(fd);
  }

  SilentSocket m_listening;
  std::thread m_thread;
};

// What logind's stand-in answers with: only a well-formed return naming one of the
// descriptors that came holds; the others, and all of them otherwise, are closed, and
// nothing malformed makes the call wait past its bound or crash.
TEST(SleepInhibitor, LogindsReplyIsCheckedAndItsOtherDescriptorsClosed) {
  const auto reply = [](dbus::MessageType type, const char* signature, uint32_t index, uint32_t fds) {
    dbus::Outgoing out;
    out.type = type;
    out.serial = 5;
    out.replySerial = 2;
    out.signature = signature;
    out.unixFds = fds;
    if (type == dbus::MessageType::kError) out.errorName = "org.freedesktop.DBus.Error.AccessDenied";
    dbus::Writer body;
    body.Uint32(index);
    out.body = body.bytes();
    return dbus::Marshal(out);
  };
  const std::string good = reply(dbus::MessageType::kMethodReturn, "h", 1, 3);
  std::string hugeBody = good;
  hugeBody[4] = hugeBody[5] = hugeBody[6] = hugeBody[7] = '\xff';
  const struct {
    const char* what;
    std::string bytes;
    int held;  // the index of the descriptor held, or -1
  } kCases[] = {
      {"one of three", good, 1},
      {"index beyond the descriptors", reply(dbus::MessageType::kMethodReturn, "h", 3, 3), -1},
      {"more descriptors said than came", reply(dbus::MessageType::kMethodReturn, "h", 0, 4), -1},
      {"wrong signature", reply(dbus::MessageType::kMethodReturn, "u", 1, 3), -1},
      {"an error", reply(dbus::MessageType::kError, "u", 1, 3), -1},
      {"body length beyond any message", hugeBody, -1},
      {"half a reply", good.substr(0, good.size() / 2), -1},
      {"not a message", std::string(64, 'x'), -1},
  };
  char socketDir[] = "/tmp/tovanta-bus-XXXXXX";
  ASSERT_NE(::mkdtemp(socketDir), nullptr);
  const std::string system = std::string(socketDir) + "/system";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/tovanta-no-such-bus", 1);
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + system).c_str(), 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int ends[3][2];
    for (auto& end : ends) ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
    const size_t before = OpenDescriptors();
    SleepInhibitor inhibitor;
    SleepInhibitor::Holder holder;
    const auto started = std::chrono::steady_clock::now();
    {
      ScriptedBus bus(system, c.bytes, {ends[0][1], ends[1][1], ends[2][1]});
      holder = inhibitor.Hold("testing");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms);
    EXPECT_EQ(holder, c.held >= 0 ? SleepInhibitor::Holder::kLogin : SleepInhibitor::Holder::kNone);
    for (auto& end : ends) ::close(end[1]);
    EXPECT_EQ(OpenDescriptors(), before - 3 + (c.held >= 0 ? 1 : 0));
    // A pipe's read end sees its end once every copy of the write end is closed.
    for (int i = 0; i < 3; ++i) {
      pollfd p{ends[i][0], POLLIN, 0};
      ::poll(&p, 1, 0);
      EXPECT_EQ((p.revents & POLLHUP) != 0, i != c.held) << "descriptor " << i;
    }
    inhibitor.Release();
    for (auto& end : ends) {
      pollfd p{end[0], POLLIN, 0};
      ::poll(&p, 1, 0);
      EXPECT_TRUE(p.revents & POLLHUP) << "held after release";
      ::close(end[0]);
    }
  }
  ::rmdir(socketDir);
}

// tovanta-cli holds the computer awake over its job: asked before the output exists,
// let go once it does.
TEST(SleepInhibitor, TheHeadlessConverterHoldsOverItsJob) {
  if (std::string(TOVANTA_CLI_EXE).empty()) GTEST_SKIP() << "tovanta-cli is not built";
  const std::string source = test::Fixture("awake_tone_2s.wav", test::ToneSource(440, 44100, 2, 2));
  const struct {
    bool portal;
    const char* releasedLine;
  } kCases[] = {{true, "close "}, {false, "released"}};
  for (const auto& c : kCases) {
    TempDir out;
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string output = out / (name.substr(0, name.rfind('.')) + ".mp3");
    Desktop desktop(c.portal, /*login=*/true, output);
    const std::string& record = c.portal ? desktop.portalRecord : desktop.loginRecord;
    const test::RunResult run = test::RunProgram({TOVANTA_CLI_EXE, "-q", "-t", "5", "-o", out.path(), source});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string lines = RecordWith(record, c.releasedLine);
    EXPECT_NE(lines.find("inhibit"), std::string::npos) << lines;
    EXPECT_NE(lines.find("output=absent\n"), std::string::npos) << "asked after the job: " << lines;
    const size_t released = lines.find(c.releasedLine);
    ASSERT_NE(released, std::string::npos) << lines;
    EXPECT_NE(lines.find("output=present", released), std::string::npos) << "let go before the output: " << lines;
  }
}

}  // namespace
}  // namespace tovanta
