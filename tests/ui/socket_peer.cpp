// The other side of the instance socket, as someone else would play it; the tests run
// it as another user (setpriv) or as a crowd of idle clients.
//   socket_peer listen SOCKET SECONDS OUT [mkdir]  bind SOCKET (its folder made 0700
//       first with mkdir), take every connection for SECONDS, answer as the instance
//       does and write the number of bytes received, then the bytes, to OUT
//   socket_peer send SOCKET PATH   hand PATH over as a second start does; exit 0 when
//       the listener answers, 3 when it closes without an answer, 2 when it cannot connect
//   socket_peer idle SOCKET N      open N connections that send nothing, print
//       "connected N" and hold them until killed
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

sockaddr_un Address(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

int Listen(const std::string& path, int seconds, const std::string& out, bool makeFolder) {
  if (makeFolder) ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0700);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un addr = Address(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::perror("bind");
    return 1;
  }
  ::chmod(path.c_str(), 0777);
  std::printf("listening\n");
  std::fflush(stdout);
  std::string received;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    const int c = ::accept(fd, nullptr, nullptr);
    if (c < 0) continue;
    pollfd q{c, POLLIN, 0};
    char buffer[4096];
    while (::poll(&q, 1, 500) == 1) {
      const ssize_t n = ::read(c, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<size_t>(n));
      (void)!::write(c, "y", 1);
    }
    ::close(c);
  }
  std::FILE* f = std::fopen(out.c_str(), "w");
  if (!f) return 1;
  std::fprintf(f, "%zu\n", received.size());
  std::fwrite(received.data(), 1, received.size(), f);
  std::fclose(f);
  return 0;
}

int Send(const std::string& socketPath, const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un addr = Address(socketPath);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return 2;
  const uint32_t size = static_cast<uint32_t>(path.size() + 1);
  const unsigned char header[4] = {static_cast<unsigned char>(size >> 24), static_cast<unsigned char>(size >> 16),
                                   static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
  (void)!::send(fd, header, 4, MSG_NOSIGNAL);
  (void)!::send(fd, path.c_str(), path.size() + 1, MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  char answer = 0;
  if (::poll(&p, 1, 3000) == 1 && ::read(fd, &answer, 1) == 1 && answer == 'y') return 0;
  return 3;
}

int Idle(const std::string& path, int count) {
  std::vector<int> held;
  const sockaddr_un addr = Address(path);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (static_cast<int>(held.size()) < count && std::chrono::steady_clock::now() < end) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return 1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      held.push_back(fd);
      continue;
    }
    ::close(fd);
    if (errno != EAGAIN) return 2;                              // nobody listens any more
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the queue is full
  }
  std::printf("connected %zu\n", held.size());
  std::fflush(stdout);
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[1] : "";
  if (mode == "listen" && argc >= 5) return Listen(argv[2], std::atoi(argv[3]), argv[4], argc > 5);
  if (mode == "send" && argc == 4) return Send(argv[2], argv[3]);
  if (mode == "idle" && argc == 4) return Idle(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: socket_peer listen|send|idle ...\n");
  return 64;
}
