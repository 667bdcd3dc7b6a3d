// One window per user: a second start hands the files of its command line to the
// window already running, through a local socket, and ends.
#pragma once

#include <QDir>
#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace tovanta::ui {

// "tovanta-" + the user id: a socket in the temporary folder ($TMPDIR or /tmp).
QString InstanceName();

// The files of a command line (QCoreApplication::arguments(): the program first, Qt's
// own options already taken out) as absolute paths, relative ones taken from
// `current`. Arguments starting with '-' are options and skipped, except after "--";
// file: URLs become their local paths.
QStringList FileArguments(const QStringList& arguments, const QDir& current = QDir::current());

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QString name, QObject* parent = nullptr);

  // Hands `files` to the instance listening under the name and returns true once it
  // has taken them. Otherwise this becomes that instance: a socket left behind by one
  // that did not end cleanly is removed, the server listens, and false is returned.
  // An instance that takes the connection but does not answer is left alone, and this
  // start runs beside it without listening.
  bool HandOverOrListen(const QStringList& files);
  bool IsListening() const { return m_server.isListening(); }

 signals:
  // Another start's files (possibly none: it only asked for the window).
  void filesArrived(const QStringList& files);

 private:
  enum class HandOverResult { kTaken, kNobody, kNoAnswer };
  HandOverResult HandOver(const QStringList& files);
  void OnConnection();

  QString m_name;
  QLocalServer m_server;
};

}  // namespace tovanta::ui
