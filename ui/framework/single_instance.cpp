#include "ui/framework/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "ui/framework/local_names.h"

namespace tovanta::ui {
namespace {

// The taker's answer once it has the list.
constexpr char kTaken = 'y';
// How long a second start waits for the instance to take its list.
constexpr int kWaitMs = 5000;
// How long a start waits for another start's check and listen (a few milliseconds).
constexpr int kLockWaitMs = 1000;
// Connections taken in one go before the event loop runs again.
constexpr int kAcceptsAtOnce = 64;
constexpr int kAcceptRetryMs = 200;
constexpr qsizetype kHeaderBytes = 4;  // the message's length, big-endian

// A directory (not a symlink) of this user that nobody else may enter.
bool IsPrivateFolder(const QByteArray& path) {
  struct stat st {};
  return path.startsWith('/') && ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::getuid() && (st.st_mode & 07777) == 0700;
}

// A descriptor closed when it goes.
class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

// Serialises one start's check and listening with another's, so that two starts at
// once do not both listen. The lock file is in the private folder, so only this
// user's processes can hold it, and the wait is short whatever holds it.
class StartLock {
 public:
  explicit StartLock(const QString& path)
      : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
    if (m_fd.get() < 0) return;
    QElapsedTimer waited;
    waited.start();
    while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           waited.elapsed() < kLockWaitMs)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  Fd m_fd;  // closing it releases the lock
};

bool SendAll(int fd, const char* data, qsizetype size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
         cred.uid == ::getuid();
}

// The message's body: each path's bytes followed by a NUL (no path holds one).
QByteArray EncodeList(const QStringList& files) {
  QByteArray body;
  for (const QString& file : files) {
    const QByteArray bytes = EncodeLocalName(file);
    if (bytes.isEmpty() || bytes.contains('\0')) continue;
    body += bytes;
    body += '\0';
  }
  return body;
}

// The paths of a message's body; none when it is not one of EncodeList's.
std::optional<QStringList> DecodeList(const char* body, qsizetype size) {
  QStringList files;
  for (qsizetype at = 0; at < size;) {
    const void* nul = std::memchr(body + at, '\0', static_cast<size_t>(size - at));
    if (!nul) return std::nullopt;
    const qsizetype end = static_cast<const char*>(nul) - body;
    if (end == at || files.size() >= SingleInstance::kMaxPaths) return std::nullopt;
    files << DecodeLocalName(QByteArray(body + at, end - at));
    at = end + 1;
  }
  return files;
}

}  // namespace

struct SingleInstance::Client {
  Client(int descriptor, SingleInstance* owner)
      : fd(descriptor),
        notifier(new QSocketNotifier(descriptor, QSocketNotifier::Read, owner)),
        deadline(new QTimer(owner)) {
    deadline->setSingleShot(true);
    deadline->start(kSendMs);
  }
  // Called from the notifier's or the timer's own signal: they go once it has returned.
  ~Client() {
    notifier->setEnabled(false);
    notifier->deleteLater();
    deadline->stop();
    deadline->deleteLater();
    ::close(fd);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  int fd;
  QSocketNotifier* notifier;
  QTimer* deadline;
  QByteArray data;
};

QString InstanceFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (IsPrivateFolder(runtime)) return QFile::decodeName(runtime);
  const QByteArray own = QFile::encodeName(QDir::tempPath()) + "/tovanta-" + QByteArray::number(::getuid());
  // An existing one is checked like a new one: someone else's, a symlink or a looser
  // mode is not used.
  (void)::mkdir(own.constData(), 0700);
  return IsPrivateFolder(own) ? QFile::decodeName(own) : QString();
}

QString InstanceName() {
  const QString folder = InstanceFolder();
  return folder.isEmpty() ? QString() : folder + QStringLiteral("/tovanta.socket");
}

QStringList FileArguments(const QStringList& arguments, const QDir& current) {
  QStringList files;
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg.isEmpty()) continue;
    if (!optionsEnded && arg == QStringLiteral("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.startsWith(u'-')) continue;
    QString path = arg;
    if (arg.startsWith(QStringLiteral("file:"))) path = LocalFileOfUrl(QUrl(arg));
    if (path.isEmpty()) continue;
    files << QDir::cleanPath(current.absoluteFilePath(path));
  }
  return files;
}

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}

SingleInstance::~SingleInstance() {
  m_clients.clear();
  if (m_listenFd < 0) return;
  ::close(m_listenFd);
  // Another start may have taken the name over since: its socket stays.
  struct stat st {};
  const QByteArray name = QFile::encodeName(m_path);
  if (::lstat(name.constData(), &st) == 0 && st.st_dev == m_socketDevice && st.st_ino == m_socketInode)
    ::unlink(name.constData());
}

bool SingleInstance::HandOverOrListen(const QStringList& files) {
  if (m_path.isEmpty()) return false;
  StartLock lock(m_path + QStringLiteral(".lock"));
  switch (HandOver(files)) {
    case HandOverResult::kTaken:
      return true;
    case HandOverResult::kNoAnswer:
      // An instance is there but does not answer: this one runs on its own beside it.
      return false;
    case HandOverResult::kNobody:
      break;
  }
  Listen();
  return false;
}

SingleInstance::HandOverResult SingleInstance::HandOver(const QStringList& files) {
  const QByteArray body = EncodeList(files);
  // A list the instance would refuse is not sent: this start shows it itself.
  if (files.size() > kMaxPaths || body.size() > kMaxMessageBytes) return HandOverResult::kNoAnswer;
  const QByteArray name = QFile::encodeName(m_path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.size() >= qsizetype(sizeof addr.sun_path)) return HandOverResult::kNoAnswer;
  std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return HandOverResult::kNoAnswer;
  const timeval wait{kWaitMs / 1000, (kWaitMs % 1000) * 1000};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    return errno == ENOENT || errno == ECONNREFUSED ? HandOverResult::kNobody : HandOverResult::kNoAnswer;
  // Only an instance of this user gets the list.
  if (!PeerIsThisUser(fd.get())) return HandOverResult::kNoAnswer;
  char header[kHeaderBytes];
  qToBigEndian(static_cast<quint32>(body.size()), header);
  if (!SendAll(fd.get(), header, kHeaderBytes) || !SendAll(fd.get(), body.constData(), body.size()))
    return HandOverResult::kNoAnswer;
  // Only the taker's answer says the files arrived.
  char answer = 0;
  ssize_t n;
  do n = ::recv(fd.get(), &answer, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 1 && answer == kTaken ? HandOverResult::kTaken : HandOverResult::kNoAnswer;
}

bool SingleInstance::Listen() {
  const QByteArray name = QFile::encodeName(m_path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (name.size() >= qsizetype(sizeof addr.sun_path)) return false;
  std::memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return false;
  // Nobody listens: a socket there is one of an instance that is gone.
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(name.constData());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), kMaxClients) != 0 || ::lstat(name.constData(), &st) != 0)
    return false;
  m_socketDevice = st.st_dev;
  m_socketInode = st.st_ino;
  m_listenFd = fd.release();
  m_acceptNotifier = new QSocketNotifier(m_listenFd, QSocketNotifier::Read, this);
  connect(m_acceptNotifier, &QSocketNotifier::activated, this, &SingleInstance::OnAcceptable);
  m_acceptRetry = new QTimer(this);
  m_acceptRetry->setSingleShot(true);
  connect(m_acceptRetry, &QTimer::timeout, m_acceptNotifier, [this] { m_acceptNotifier->setEnabled(true); });
  return true;
}

void SingleInstance::OnAcceptable() {
  for (int taken = 0; taken < kAcceptsAtOnce; ++taken) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: the connections wait in the queue and are taken
        // a little later; the server goes on listening.
        m_acceptNotifier->setEnabled(false);
        m_acceptRetry->start(kAcceptRetryMs);
      }
      return;
    }
    if (!PeerIsThisUser(fd)) {
      ::close(fd);
      continue;
    }
    // The oldest connection has had the longest to send: it makes room.
    if (m_clients.size() >= static_cast<size_t>(kMaxClients)) Drop(m_clients.front().get());
    auto client = std::make_unique<Client>(fd, this);
    Client* c = client.get();
    connect(c->notifier, &QSocketNotifier::activated, this, [this, c] { OnReadable(c); });
    connect(c->deadline, &QTimer::timeout, this, [this, c] { Drop(c); });
    m_clients.push_back(std::move(client));
  }
}

void SingleInstance::OnReadable(Client* c) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(c->fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Closed before the message was whole, or broken.
    if (n <= 0) return Drop(c);
    c->data.append(buffer, n);
    if (c->data.size() < kHeaderBytes) continue;
    const qint64 size = qFromBigEndian<quint32>(c->data.constData());
    // Refused as soon as its length says it is too large, before any of it is kept.
    if (size > kMaxMessageBytes || c->data.size() > kHeaderBytes + size) return Drop(c);
    if (c->data.size() < kHeaderBytes + size) continue;
    const std::optional<QStringList> files = DecodeList(c->data.constData() + kHeaderBytes, size);
    if (files) SendAll(c->fd, &kTaken, 1);
    Drop(c);
    if (files) emit filesArrived(*files);
    return;
  }
}

void SingleInstance::Drop(Client* c) {
  for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
    if (it->get() != c) continue;
    m_clients.erase(it);
    return;
  }
}

}  // namespace tovanta::ui
