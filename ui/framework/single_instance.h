// One window per user: a second start hands the files of its command line to the
// window already running, through a local socket, and ends.
#pragma once

#include <QDir>
#include <QObject>
#include <QStringList>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace tovanta::ui {

// The folder of the instance socket: $XDG_RUNTIME_DIR, else "tovanta-<uid>" in the
// temporary folder ($TMPDIR or /tmp), made with mode 0700 when missing. A folder is
// used only when lstat finds a directory (not a symlink) of this user with mode 0700,
// so nobody else can put a socket there or reach one; empty when neither is such.
QString InstanceFolder();

// The socket's path in InstanceFolder(); empty when there is no such folder (then
// there is no hand-over: every start opens its own window).
QString InstanceName();

// The files of a command line (the program first, Qt's own options already taken out,
// each argument read with DecodeLocalName) as absolute paths, relative ones taken from
// `current`. Arguments starting with '-' are options and skipped, except after "--";
// file: URLs become their local paths, percent-encoded bytes included.
QStringList FileArguments(const QStringList& arguments, const QDir& current = QDir::current());

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  // What a listening instance takes: a message of at most kMaxMessageBytes holding at
  // most kMaxPaths paths, sent within kSendMs of connecting, from at most kMaxClients
  // connections at once (a newer one closes the oldest), only from this user.
  static constexpr qint64 kMaxMessageBytes = 1 << 20;
  static constexpr int kMaxPaths = 9999;
  static constexpr int kSendMs = 2000;
  static constexpr int kMaxClients = 16;

  // `path`: the socket, as InstanceName() gives it; empty: no hand-over at all.
  explicit SingleInstance(QString path, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Hands `files` to the instance listening at the path and returns true once it has
  // taken them. Otherwise this becomes that instance: a socket left behind by one that
  // did not end cleanly is removed, and it listens; false is returned. An instance that
  // takes the connection but does not answer (or a list too large to send) is left
  // alone, and this start runs beside it without listening.
  bool HandOverOrListen(const QStringList& files);
  bool IsListening() const { return m_listenFd >= 0; }

 signals:
  // Another start's files (possibly none: it only asked for the window).
  void filesArrived(const QStringList& files);

 private:
  enum class HandOverResult { kTaken, kNobody, kNoAnswer };
  struct Client;
  HandOverResult HandOver(const QStringList& files);
  bool Listen();
  void OnAcceptable();
  void OnReadable(Client* client);
  void Drop(Client* client);

  QString m_path;
  int m_listenFd = -1;
  // The socket file this instance made: removed at its end only while it is still that.
  unsigned long long m_socketDevice = 0, m_socketInode = 0;
  QSocketNotifier* m_acceptNotifier = nullptr;
  QTimer* m_acceptRetry = nullptr;
  std::vector<std::unique_ptr<Client>> m_clients;  // oldest first
};

}  // namespace tovanta::ui
