#include "ui/framework/single_instance.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QLockFile>
#include <QUrl>
#include <unistd.h>

namespace tovanta::ui {
namespace {

// The taker's answer once it has the list.
constexpr char kTaken = 'y';
constexpr int kWaitMs = 5000;

}  // namespace

QString InstanceName() { return QStringLiteral("tovanta-%1").arg(::getuid()); }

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
    if (arg.startsWith(QStringLiteral("file:"))) path = QUrl(arg).toLocalFile();
    if (path.isEmpty()) continue;
    files << QDir::cleanPath(current.absoluteFilePath(path));
  }
  return files;
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
  m_server.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

bool SingleInstance::HandOverOrListen(const QStringList& files) {
  // Two starts at once must not both find no instance and both listen: the check and
  // the listening happen under a lock.
  QLockFile lock(QDir::temp().filePath(m_name + QStringLiteral(".lock")));
  lock.setStaleLockTime(kWaitMs * 2);
  lock.tryLock(kWaitMs * 2);
  switch (HandOver(files)) {
    case HandOverResult::kTaken:
      return true;
    case HandOverResult::kNoAnswer:
      // An instance is there but does not answer: this one runs on its own beside it.
      return false;
    case HandOverResult::kNobody:
      break;
  }
  // Nobody listens: a socket file there is one of an instance that is gone.
  QLocalServer::removeServer(m_name);
  m_server.listen(m_name);
  return false;
}

SingleInstance::HandOverResult SingleInstance::HandOver(const QStringList& files) {
  QLocalSocket socket;
  socket.connectToServer(m_name);
  if (!socket.waitForConnected(kWaitMs)) {
    const auto error = socket.error();
    return error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError
               ? HandOverResult::kNobody
               : HandOverResult::kNoAnswer;
  }
  QByteArray payload;
  QDataStream out(&payload, QIODevice::WriteOnly);
  out << files;
  QDataStream frame(&socket);
  frame << payload;
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(kWaitMs)) return HandOverResult::kNoAnswer;
  // Only the taker's answer says the files arrived.
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(kWaitMs)) return HandOverResult::kNoAnswer;
  char answer = 0;
  return socket.getChar(&answer) && answer == kTaken ? HandOverResult::kTaken : HandOverResult::kNoAnswer;
}

void SingleInstance::OnConnection() {
  while (QLocalSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      QDataStream in(socket);
      in.startTransaction();
      QByteArray payload;
      in >> payload;
      if (!in.commitTransaction()) return;  // more to come
      QStringList files;
      QDataStream list(payload);
      list >> files;
      socket->putChar(kTaken);
      socket->flush();
      emit filesArrived(files);
    });
  }
}

}  // namespace tovanta::ui
