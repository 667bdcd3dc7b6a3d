#include "engine/output_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tovanta {

namespace {
constexpr char kTemporaryPrefix[] = ".tovanta-";
constexpr char kTemporarySuffix[] = ".part";

// Anything under the name counts, even a file we may not read or a dangling link.
bool NameTaken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A decimal number as we write it: digits only, no leading zero, not 0.
bool ParseNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 18 || text[0] == '0') return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *value = std::strtol(text.c_str(), nullptr, 10);
  return true;
}

// Moves temporary to name unless something exists there: EEXIST when taken.
int MoveIfFree(const std::string& temporary, const std::string& name) {
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
  // The filesystem cannot rename without replacing: a second link never replaces either.
  if (link(temporary.c_str(), name.c_str()) != 0) return errno;
  unlink(temporary.c_str());
  return 0;
}
}  // namespace

std::string ChooseFreeOutputName(const std::string& path) {
  if (!NameTaken(path)) return path;
  // The dot must belong to the file name, not to a folder name.
  const size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && slash != std::string::npos && dot < slash) dot = std::string::npos;
  const std::string stem = dot == std::string::npos ? path : path.substr(0, dot);
  const std::string tail = dot == std::string::npos ? std::string() : path.substr(dot);
  for (unsigned long n = 0;; ++n) {
    std::string candidate = stem + "(" + std::to_string(n) + ")" + tail;
    if (!NameTaken(candidate)) return candidate;
  }
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string MakeTemporaryOutputName(const std::string& finalPath) {
  static std::atomic<unsigned long> counter{0};
  const std::string folder = FolderOf(finalPath);
  for (;;) {
    std::string name = folder + "/" + kTemporaryPrefix + std::to_string(getpid()) + "-" +
                       std::to_string(counter.fetch_add(1) + 1) + kTemporarySuffix;
    if (!NameTaken(name)) return name;
  }
}

bool IsTemporaryOutputName(const std::string& name, long* pid) {
  const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
    return false;
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t dash = middle.find('-');
  long n = 0;
  return dash != std::string::npos && ParseNumber(middle.substr(0, dash), pid) &&
         ParseNumber(middle.substr(dash + 1), &n);
}

void RemoveStaleTemporaries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    long pid = 0;
    if (!IsTemporaryOutputName(entry->d_name, &pid) || pid == getpid()) continue;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(folder + "/" + entry->d_name);
  }
  closedir(dir);
  for (const std::string& path : stale) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
}

int PublishOutput(const std::string& temporary, const std::string& requested, std::string* published) {
  // Another program may take the chosen name at any moment: try the next free one then.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = ChooseFreeOutputName(requested);
    const int err = MoveIfFree(temporary, name);
    if (err == 0) {
      *published = name;
      return 0;
    }
    if (err != EEXIST) return err;
  }
  return EEXIST;
}

}  // namespace tovanta
