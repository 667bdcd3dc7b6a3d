// Output names: the free-name rule (an existing file is never overwritten), the name
// length the folder takes, and the hidden temporaries of folders that cannot hold an
// unnamed file.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tovanta {

// How the named temporary is made: force it where the folder could hold an unnamed file,
// and where names is set take the names it gives (attempt 0, 1, ...) instead of
// unguessable ones. Tests set it to play an attacker who knows every name.
struct NamedTemporaryChoice {
  bool force = false;
  std::function<std::string(int attempt)> names;
};

using NameTest = std::function<bool(const std::string& path)>;

// path itself when nothing exists under that name; else stem(n).ext for the first
// n = 0, 1, 2, ... that is free, each built from path (never stem(0)(0).ext). Every
// candidate fits the folder's name length (FitOutputName). A name alsoTaken tells is
// not free either.
std::string ChooseFreeOutputName(const std::string& path, const NameTest& alsoTaken = nullptr);

// The name a stopped file's output is published under: stem.partial.ext.
std::string PartialOutputName(const std::string& path);

// The names a job's outputs are to get, chosen by the free-name rule in list order when
// the job starts, each also past the names of the files before it: so several files at
// once end with the names one after another would give them, whichever ends first.
// Nothing is taken in the folder until an output is complete.
class OutputNameReservations {
 public:
  // One name per requested output name (an empty one reserves nothing).
  void ReserveInOrder(const std::vector<std::string>& requested);
  // The name reserved for the file ("" when none).
  std::string NameFor(size_t file) const;
  // True when name is reserved for a file other than this one.
  bool ReservedForAnother(size_t file, const std::string& name) const;
  // The file's output got that name: it stays the file's whatever is released later.
  void Keep(size_t file, const std::string& name);
  // The file ended without an output (it failed): its name goes to the files after it that
  // have none yet, whose names are chosen again in list order past the names kept, as a
  // job of one file after another would have given them.
  void Release(size_t file);

 private:
  // The names of the files neither kept nor released, chosen again in list order.
  void ChooseLocked();

  enum class State : uint8_t { kReserved, kKept, kReleased };
  mutable std::mutex m_mutex;
  std::vector<std::string> m_requested;
  std::vector<std::string> m_names;
  std::vector<State> m_states;
  std::map<std::string, size_t> m_owners;
};

// The longest file name, in bytes, the folder's file system takes (255 where it cannot
// be asked, as for a folder not made yet).
size_t LongestNameIn(const std::string& folder);

// path with its file name cut to fit longest bytes once number ("(3)", or "") is put
// before its extension: the stem is cut at a UTF-8 character boundary, the extension
// and the number are kept. path itself when it fits, or when not even one byte of stem
// would.
std::string FitOutputName(const std::string& path, const std::string& number, size_t longest);
// The same for the folder of path as it is now (LongestNameIn).
std::string FitOutputName(const std::string& path);

// A hidden name nobody can guess: ".tovanta-<pid>-<n>-<machine>.part", n a random number
// from the system's random source, machine this machine's mark (its host name and
// process-id namespace, TemporaryNameMachineMark).
std::string UnguessableTemporaryName();
const std::string& TemporaryNameMachineMark();

// True when name (a bare file name) is exactly ".tovanta-<pid>-<n>-<machine>.part" as
// UnguessableTemporaryName writes it, or ".tovanta-<pid>-<n>.part" as earlier versions
// did; *pid gets the process id, *machine (when given) the mark ("" for the older form).
bool IsTemporaryOutputName(const std::string& name, long* pid, std::string* machine = nullptr);

// Removes the temporaries in folder whose process no longer runs (a process killed
// while it wrote them), at most maxRemoved of them. Files of running processes, of other
// machines (a folder shared over the network) and other names are left alone; each
// process id is asked about once.
inline constexpr size_t kMaxStaleRemovedAtOnce = 1000;
void RemoveStaleTemporaries(const std::string& folder, size_t maxRemoved = kMaxStaleRemovedAtOnce);

// One job's clean-up: each output folder is cleared of dead processes' temporaries once
// per job, however many of its files go there and however many names it holds. Several
// file threads may call it at once.
class StaleTemporaryCleanup {
 public:
  void RemoveOnce(const std::string& folder);

 private:
  std::mutex m_mutex;
  std::set<std::string> m_done;
};

// The folder part of path ("." for a bare name).
std::string FolderOf(const std::string& path);

}  // namespace tovanta
