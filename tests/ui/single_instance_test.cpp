// The hand-over socket, tried as others would try it: a folder or socket planted where
// it lives, another user listening first or connecting, a planted lock, a crowd of
// idle connections, messages too large, malformed or never finished.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLockFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <cstring>

#include "ui/framework/single_instance.h"

using tovanta::ui::InstanceFolder;
using tovanta::ui::InstanceName;
using tovanta::ui::SingleInstance;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

QByteArray Header(quint32 size) {
  QByteArray header(4, '\0');
  qToBigEndian(size, header.data());
  return header;
}

// A whole message as a second start sends it.
QByteArray Message(const QList<QByteArray>& paths) {
  QByteArray body;
  for (const QByteArray& p : paths) body += p + '\0';
  return Header(quint32(body.size())) + body;
}

int Bind(const QString& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// What a client saw: the answer, and whether the instance closed on it.
struct Exchange {
  qint64 sent = 0;
  bool answered = false;
  bool closed = false;
};

// Sends `head` and then zeros up to `total` bytes without blocking, letting this
// process's instance run in between; then waits for its answer or its close.
Exchange Talk(const QString& path, const QByteArray& head, qint64 total) {
  Exchange x;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return x;
  }
  const QByteArray zeros(64 * 1024, '\0');
  QElapsedTimer t;
  t.start();
  while (x.sent < total && t.elapsed() < 60000) {
    const char* data = x.sent < head.size() ? head.constData() + x.sent : zeros.constData();
    const qint64 left = x.sent < head.size() ? head.size() - x.sent : qMin<qint64>(zeros.size(), total - x.sent);
    const ssize_t n = ::send(fd, data, size_t(left), MSG_NOSIGNAL);
    if (n > 0) {
      x.sent += n;
    } else if (errno == EAGAIN) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } else {
      x.closed = true;  // EPIPE or ECONNRESET: the instance closed the connection
      break;
    }
  }
  while (!x.closed && t.elapsed() < 10000) {
    char answer = 0;
    const ssize_t n = ::recv(fd, &answer, 1, MSG_DONTWAIT);
    if (n == 1) {
      x.answered = answer == 'y';
    } else if (n == 0 || (n < 0 && errno != EAGAIN)) {
      x.closed = true;
    } else {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }
  ::close(fd);
  return x;
}

}  // namespace

class SingleInstanceTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  int m_case = 0;
  QString m_runtime;  // a fresh $XDG_RUNTIME_DIR (0700) per test
  QString m_shared;   // a fresh $TMPDIR, sticky and open to everyone like /tmp

  QString Fallback() const { return m_shared + QStringLiteral("/tovanta-%1").arg(::getuid()); }

  QProcessEnvironment ChildEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", m_dir.path());
    env.insert("TMPDIR", m_shared);
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
      env.insert("XDG_RUNTIME_DIR", qEnvironmentVariable("XDG_RUNTIME_DIR"));
    else
      env.remove("XDG_RUNTIME_DIR");
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");  // the kept list too
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
  }

  // The socket peer, as this user or as another one (setpriv).
  void StartPeer(QProcess& peer, const QStringList& args, bool otherUser) {
    if (otherUser)
      peer.start(QStandardPaths::findExecutable("setpriv"),
                 QStringList{QStringLiteral("--reuid=%1").arg(kOtherUser), QStringLiteral("--regid=%1").arg(kOtherUser),
                             "--clear-groups", QStringLiteral(SOCKET_PEER_EXE)} +
                     args);
    else
      peer.start(QStringLiteral(SOCKET_PEER_EXE), args);
    QVERIFY(peer.waitForStarted());
  }

  static bool CanBeAnotherUser() { return ::geteuid() == 0 && !QStandardPaths::findExecutable("setpriv").isEmpty(); }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // Another user reaches the shared folders below, as everyone reaches /tmp.
    QVERIFY(QFile::setPermissions(
        m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
  }
  void init() {
    ++m_case;
    m_runtime = m_dir.filePath(QStringLiteral("runtime%1").arg(m_case));
    m_shared = m_dir.filePath(QStringLiteral("tmp%1").arg(m_case));
    QVERIFY(::mkdir(QFile::encodeName(m_runtime).constData(), 0700) == 0);
    QVERIFY(::mkdir(QFile::encodeName(m_shared).constData(), 0700) == 0);
    QVERIFY(::chmod(QFile::encodeName(m_shared).constData(), 01777) == 0);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    qputenv("TMPDIR", QFile::encodeName(m_shared));
  }

  // The socket lives in $XDG_RUNTIME_DIR, else in a 0700 folder of the user's own in
  // the temporary folder; a folder that is not a real directory of this user with mode
  // 0700 is not used, and then there is no hand-over at all (every start opens its
  // own window). Nothing is made through a planted symlink.
  void socketFolderIsTheUsersOwn_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("folder");  // "runtime", "fallback", or "" for none
    QTest::newRow("runtime folder") << ""
                                    << "runtime";
    QTest::newRow("no runtime folder") << "unset runtime"
                                       << "fallback";
    QTest::newRow("runtime folder open to others") << "runtime 0755"
                                                   << "fallback";
    QTest::newRow("runtime folder a symlink") << "runtime symlink"
                                              << "fallback";
    QTest::newRow("fallback a symlink to a folder of ours") << "fallback symlink"
                                                            << "";
    QTest::newRow("fallback open to others") << "fallback 0755"
                                             << "";
    QTest::newRow("fallback a file") << "fallback file"
                                     << "";
    QTest::newRow("fallback a socket") << "fallback socket"
                                       << "";
    QTest::newRow("fallback another user's") << "fallback other user"
                                             << "";
  }
  void socketFolderIsTheUsersOwn() {
    QFETCH(QString, planted);
    QFETCH(QString, folder);
    const QByteArray fallback = QFile::encodeName(Fallback());
    const QString target = m_dir.filePath(QStringLiteral("target%1").arg(m_case));
    QVERIFY(::mkdir(QFile::encodeName(target).constData(), 0700) == 0);
    int boundFd = -1;
    if (planted == "unset runtime" || planted.startsWith("fallback")) qunsetenv("XDG_RUNTIME_DIR");
    if (planted == "runtime 0755") QVERIFY(::chmod(QFile::encodeName(m_runtime).constData(), 0755) == 0);
    if (planted == "runtime symlink") {
      QVERIFY(QFile::link(target, m_runtime + "-link"));
      qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime + "-link"));
    }
    if (planted == "fallback symlink") QVERIFY(QFile::link(target, Fallback()));
    if (planted == "fallback 0755") QVERIFY(::mkdir(fallback.constData(), 0755) == 0);
    if (planted == "fallback file") QVERIFY(QFile(Fallback()).open(QIODevice::WriteOnly));
    if (planted == "fallback socket") QVERIFY((boundFd = Bind(Fallback())) >= 0);
    if (planted == "fallback other user") {
      if (::geteuid() != 0) QSKIP("making a folder of another user needs root");
      QVERIFY(::mkdir(fallback.constData(), 0700) == 0);
      QVERIFY(::chown(fallback.constData(), kOtherUser, kOtherUser) == 0);
    }

    const QString expected = folder == "runtime" ? m_runtime : folder == "fallback" ? Fallback() : QString();
    QCOMPARE(InstanceFolder(), expected);
    SingleInstance instance(InstanceName());
    QVERIFY(!instance.HandOverOrListen({"/m/a.mp4"}));
    QCOMPARE(instance.IsListening(), !expected.isEmpty());
    if (!expected.isEmpty()) {
      QCOMPARE(ModeOf(expected) & 07777, mode_t(0700));
      QVERIFY(S_ISSOCK(ModeOf(expected + "/tovanta.socket")));
    }
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    if (boundFd >= 0) ::close(boundFd);
  }

  // Another user who makes the fallback folder first and listens in it gets nothing:
  // the user's start does not take that folder and opens its own window.
  void anotherUserListeningFirstGetsNothing() {
    if (!CanBeAnotherUser()) QSKIP("playing another user needs root and setpriv");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString got = m_shared + "/got";
    QProcess squatter;
    StartPeer(squatter, {"listen", Fallback() + "/tovanta.socket", "4", got, "mkdir"}, true);
    QVERIFY(squatter.waitForReadyRead(10000));
    QCOMPARE(squatter.readAllStandardOutput(), QByteArray("listening\n"));

    QProcess start;
    start.setProcessEnvironment(ChildEnvironment());
    start.start(QStringLiteral(TOVANTA_EXE), {"/m/secret-plan.mp4"});
    QVERIFY(start.waitForStarted());
    // A hand-over ends the start within milliseconds; this one keeps its own window.
    QVERIFY2(!start.waitForFinished(2500), "the start ended: it handed its files to someone");
    start.terminate();
    QVERIFY(start.waitForFinished(30000));
    QVERIFY(squatter.waitForFinished(30000));
    QFile received(got);
    QVERIFY(received.open(QIODevice::ReadOnly));
    QCOMPARE(received.readAll(), QByteArray("0\n"));
  }

  // Another user's connection is closed before anything of it is read, even where the
  // socket is reachable; this user's is taken.
  void anotherUsersConnectionIsRefused() {
    if (!CanBeAnotherUser()) QSKIP("playing another user needs root and setpriv");
    const QString path = m_shared + "/reachable.socket";
    SingleInstance instance(path);
    QVERIFY(!instance.HandOverOrListen({}));
    QVERIFY(instance.IsListening());
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
    QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
    for (const bool other : {true, false}) {
      QProcess sender;
      StartPeer(sender, {"send", path, "/m/from-someone.mp4"}, other);
      QTRY_VERIFY_WITH_TIMEOUT(sender.state() == QProcess::NotRunning, 20000);
      QCOMPARE(sender.exitCode(), other ? 3 : 0);
      QCOMPARE(arrived.size(), other ? 0 : 1);
    }
    QCOMPARE(arrived.first().first().toStringList(), QStringList{"/m/from-someone.mp4"});
  }

  // A lock file somebody planted does not delay a start: neither one at the old place
  // in the temporary folder held for good, nor the start lock held by a stuck start
  // (10 s before, for every start).
  void plantedLockDoesNotDelayTheStart_data() {
    QTest::addColumn<bool>("startLock");
    QTest::newRow("lock file in the temporary folder") << false;
    QTest::newRow("start lock held by a stuck start") << true;
  }
  void plantedLockDoesNotDelayTheStart() {
    QFETCH(bool, startLock);
    QLockFile planted(m_shared + QStringLiteral("/tovanta-%1.lock").arg(::getuid()));
    QVERIFY(planted.tryLock(0));
    const int held =
        ::open(QFile::encodeName(InstanceName() + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    if (startLock) QVERIFY(::flock(held, LOCK_EX | LOCK_NB) == 0);
    QElapsedTimer t;
    t.start();
    SingleInstance instance(InstanceName());
    QVERIFY(!instance.HandOverOrListen({}));
    const qint64 ms = t.elapsed();
    QVERIFY(instance.IsListening());
    QVERIFY2(ms < 6000, qPrintable(QStringLiteral("the start waited %1 ms").arg(ms)));
    ::close(held);
  }

  // 1,100 idle connections of the same user (more than the descriptors a process may
  // hold) neither end the instance nor its socket: the next start still hands over,
  // and the instance holds no more than its few clients.
  void idleConnectionsDoNotEndTheInstance() {
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 1200) QSKIP("the peer cannot hold 1,100 descriptors");
    rlimit low = saved;
    low.rlim_cur = 1024;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    struct Restore {
      rlimit limit;
      ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{saved};

    SingleInstance instance(InstanceName());
    QVERIFY(!instance.HandOverOrListen({}));
    QVERIFY(instance.IsListening());
    QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
    const int openBefore = int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());

    QProcess crowd;
    crowd.setChildProcessModifier([] {
      rlimit most{};
      ::getrlimit(RLIMIT_NOFILE, &most);
      most.rlim_cur = most.rlim_max == RLIM_INFINITY ? 4096 : most.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &most);
    });
    StartPeer(crowd, {"idle", InstanceName(), "1100"}, false);
    QTRY_VERIFY_WITH_TIMEOUT(crowd.bytesAvailable() > 0 || crowd.state() == QProcess::NotRunning, 60000);
    QCOMPARE(crowd.readAllStandardOutput(), QByteArray("connected 1100\n"));
    const int openAfter = int(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    QVERIFY2(openAfter <= openBefore + SingleInstance::kMaxClients + 4,
             qPrintable(QStringLiteral("%1 descriptors open, %2 before").arg(openAfter).arg(openBefore)));
    QVERIFY(S_ISSOCK(ModeOf(InstanceName())));

    QProcess next;
    next.setProcessEnvironment(ChildEnvironment());
    next.start(QStringLiteral(TOVANTA_EXE), {"/m/after-the-crowd.mp4"});
    QTRY_VERIFY_WITH_TIMEOUT(next.state() == QProcess::NotRunning, 60000);
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(arrived.size(), 1);
    QCOMPARE(arrived.first().first().toStringList(), QStringList{"/m/after-the-crowd.mp4"});
    crowd.kill();
    crowd.waitForFinished();
  }

  // What the instance refuses, at once or after its time to send: nothing of it
  // arrives and the connection is closed without an answer. A whole list arrives.
  void refusesWhatItShouldNotTake_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("total");  // bytes sent: the head, then zeros
    QTest::addColumn<bool>("arrives");
    const QByteArray whole = Message({"/m/a.mp4", "/m/b c.mkv"});
    QTest::newRow("a whole list") << whole << qint64(whole.size()) << true;
    QTest::newRow("300 MB") << Header(300u << 20) << (qint64(300) << 20) << false;
    QTest::newRow("just over 1 MiB") << Header((1u << 20) + 1) << qint64((1 << 20) + 5) << false;
    QTest::newRow("longer than it says") << Header(9) + "/m/a.mp4x" << qint64(1 << 20) << false;
    QList<QByteArray> many(SingleInstance::kMaxPaths + 1, QByteArray("/a"));
    const QByteArray tooMany = Message(many);
    QTest::newRow("too many paths") << tooMany << qint64(tooMany.size()) << false;
    QTest::newRow("no final NUL") << Header(8) + "/m/a.mp4" << qint64(12) << false;
    QTest::newRow("an empty path") << Header(1) + QByteArray(1, '\0') << qint64(5) << false;
    QTest::newRow("nothing sent") << QByteArray() << qint64(0) << false;
    QTest::newRow("stops halfway") << Header(100) + "/m/" << qint64(7) << false;
  }
  void refusesWhatItShouldNotTake() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, total);
    QFETCH(bool, arrives);
    SingleInstance instance(InstanceName());
    QVERIFY(!instance.HandOverOrListen({}));
    QSignalSpy arrived(&instance, &SingleInstance::filesArrived);
    const Exchange x = Talk(InstanceName(), head, total);
    QCOMPARE(x.answered, arrives);
    QVERIFY(x.closed);
    QCoreApplication::processEvents();
    QCOMPARE(arrived.size(), arrives ? 1 : 0);
    if (arrives) QCOMPARE(arrived.first().first().toStringList(), (QStringList{"/m/a.mp4", "/m/b c.mkv"}));
    // A message too large is refused once its length is read, not after it was sent.
    if (total > (1 << 21)) QVERIFY2(x.sent < (qint64(32) << 20), qPrintable(QString::number(x.sent)));
  }
};

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
