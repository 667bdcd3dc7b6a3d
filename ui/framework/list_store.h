// The window's file list kept on disk while the window runs, so that a batch a crash,
// a kill or a logout ended can be taken up again at the next start. One state per
// user, in $XDG_STATE_HOME/tovanta/ (else ~/.local/state/tovanta/): the list in
// "list.json", replaced whole on each write (a temporary file in the same folder,
// fsync, rename), and "list.lock", held by the one window that keeps the list.
// The file is read as untrusted input: whatever is not a list this program wrote
// reads as no list.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace tovanta::ui {

// One row of the list. Names are the window's texts for file names (DecodeLocalName),
// kept on disk as their bytes.
struct KeptRow {
  QString path;      // the source
  QString start;     // the trim's start and end texts, hh:mm:ss
  QString end;
  QString duration;  // the duration text the row was listed with
  bool done = false;  // converted (完成), its output named below
  QString output;
  QString subfolder;  // the folder below an added folder the file was found in, or ""
};

struct KeptList {
  std::vector<KeptRow> rows;
  QString outputFolder;
  int type = 0;
  std::array<int, 8> lists{};  // each parameter list's position
  int shape = 0;               // the picture shape's position
  // A job was converting when this was written (or a batch taken up again was not yet
  // complete): the next start asks whether to go on.
  bool jobRunning = false;
};

// The list as the file holds it, and back. DecodeKeptList gives nullopt (and the reason
// in `why`) for anything else: damaged, cut short, another program's, over the limits.
QByteArray EncodeKeptList(const KeptList& list);
std::optional<KeptList> DecodeKeptList(const QByteArray& bytes, QString* why = nullptr);

class ListStore {
 public:
  // Larger files are not read.
  static constexpr qint64 kMaxFileBytes = 16 << 20;

  // `folder`: where the state is kept; DefaultFolder() for the program's.
  explicit ListStore(QString folder);
  ~ListStore();
  ListStore(const ListStore&) = delete;
  ListStore& operator=(const ListStore&) = delete;

  // $XDG_STATE_HOME/tovanta when that is an absolute path, else ~/.local/state/tovanta.
  static QString DefaultFolder();

  // Makes the folder (mode 0700) and takes the lock. False when another process holds
  // it (another window keeps its list there) or the folder cannot be had; the window
  // then keeps nothing. Once held, the lock is the process's until it ends, however it
  // ends, so a list whose lock is free was written by a process that is gone.
  bool Claim();
  bool IsClaimed() const { return m_lockFd >= 0; }

  // The kept list; nullopt when there is none, or the file is not a list (a line on
  // stderr says why and the file is left for the next write to replace).
  std::optional<KeptList> Load() const;
  // Replaces the kept list; false (and a line on stderr, once) when it cannot be written.
  bool Save(const KeptList& list);
  // Removes the kept list: the next start begins empty.
  void Discard();

  QString FilePath() const;

 private:
  QString m_folder;
  int m_lockFd = -1;
  bool m_saveFailureSaid = false;
};

}  // namespace tovanta::ui
