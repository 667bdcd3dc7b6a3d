#include "engine/output/output_name.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <vector>

namespace tovanta {

namespace {
constexpr char kTemporaryPrefix[] = ".tovanta-";
constexpr char kTemporarySuffix[] = ".part";
constexpr size_t kDefaultNameMax = 255;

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

// Which processes a process id names depends on the machine and on its process-id
// namespace (a container): the host name and the namespace's number, as a name part of
// letters, digits, '.', '_' and '-' (other bytes '_'), e.g. "node-07.4026531836". A
// temporary of another machine in a shared folder (NFS) is never taken for a dead
// process's.
const std::string& ThisMachineMark() {
  static const std::string mark = [] {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, sizeof host, "host");
    std::string text;
    for (const char* c = host; *c && text.size() < 64; ++c) {
      const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                         *c == '.' || *c == '_' || *c == '-';
      text += plain ? *c : '_';
    }
    struct stat ns;
    if (stat("/proc/self/ns/pid", &ns) == 0) text += "." + std::to_string(static_cast<unsigned long>(ns.st_ino));
    return text;
  }();
  return mark;
}

// The file name's extension starts at its last dot (npos: none); a dot in a folder name
// does not count.
size_t ExtensionStart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}
}  // namespace

size_t LongestNameIn(const std::string& folder) {
  const long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
  return longest > 0 ? static_cast<size_t>(longest) : kDefaultNameMax;
}

std::string FitOutputName(const std::string& path, const std::string& number, size_t longest) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = ExtensionStart(path);
  const size_t stemEnd = dot == std::string::npos ? path.size() : dot;
  const size_t extension = path.size() - stemEnd;
  const size_t stem = stemEnd - nameStart;
  if (stem + number.size() + extension <= longest || number.size() + extension >= longest)
    return path.substr(0, stemEnd) + number + path.substr(stemEnd);
  size_t keep = longest - number.size() - extension;
  // Never end inside a character: back up over UTF-8 continuation bytes, at most the three
  // a character has (a name in another encoding is cut where it is).
  const size_t room = keep;
  while (keep > 0 && room - keep < 3 && (static_cast<unsigned char>(path[nameStart + keep]) & 0xC0) == 0x80) --keep;
  if ((static_cast<unsigned char>(path[nameStart + keep]) & 0xC0) == 0x80) keep = room;
  if (keep == 0) return path.substr(0, stemEnd) + number + path.substr(stemEnd);
  return path.substr(0, nameStart + keep) + number + path.substr(stemEnd);
}

std::string FitOutputName(const std::string& path) {
  return FitOutputName(path, std::string(), LongestNameIn(FolderOf(path)));
}

std::string ChooseFreeOutputName(const std::string& path, const NameTest& alsoTaken) {
  const size_t longest = LongestNameIn(FolderOf(path));
  auto taken = [&alsoTaken](const std::string& name) { return NameTaken(name) || (alsoTaken && alsoTaken(name)); };
  const std::string first = FitOutputName(path, std::string(), longest);
  if (!taken(first)) return first;
  for (unsigned long n = 0;; ++n) {
    std::string candidate = FitOutputName(path, "(" + std::to_string(n) + ")", longest);
    if (!taken(candidate)) return candidate;
  }
}

std::string PartialOutputName(const std::string& path) {
  const size_t dot = ExtensionStart(path);
  if (dot == std::string::npos) return path + ".partial";
  return path.substr(0, dot) + ".partial" + path.substr(dot);
}

void OutputNameReservations::ReserveInOrder(const std::vector<std::string>& requested) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requested = requested;
  m_names.assign(requested.size(), std::string());
  m_states.assign(requested.size(), State::kReserved);
  ChooseLocked();
}

void OutputNameReservations::ChooseLocked() {
  // Made aside and swapped in, so that memory that runs short leaves the names as they were.
  std::map<std::string, size_t> owners;
  std::vector<std::string> names = m_names;
  for (size_t i = 0; i < names.size(); ++i)
    if (m_states[i] == State::kKept && !names[i].empty()) owners[names[i]] = i;
  for (size_t i = 0; i < names.size(); ++i) {
    if (m_states[i] != State::kReserved) continue;
    names[i] = m_requested[i].empty()
                   ? std::string()
                   : ChooseFreeOutputName(m_requested[i], [&owners](const std::string& n) { return owners.count(n) > 0; });
    if (!names[i].empty()) owners.emplace(names[i], i);
  }
  m_names.swap(names);
  m_owners.swap(owners);
}

void OutputNameReservations::Keep(size_t file, const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (file >= m_names.size() || m_states[file] != State::kReserved) return;
  if (name.empty() || m_names[file] == name) {
    m_states[file] = State::kKept;
    return;
  }
  std::string kept = name;
  m_owners[kept] = file;  // may throw before anything changed but this entry
  const auto it = m_owners.find(m_names[file]);
  if (it != m_owners.end() && it->second == file) m_owners.erase(it);
  m_names[file].swap(kept);
  m_states[file] = State::kKept;
}

void OutputNameReservations::Release(size_t file) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (file >= m_names.size() || m_states[file] != State::kReserved) return;
  m_states[file] = State::kReleased;
  // The files after it that have no output yet move up (those kept stay).
  ChooseLocked();
  m_names[file].clear();
}

std::string OutputNameReservations::NameFor(size_t file) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return file < m_names.size() ? m_names[file] : std::string();
}

bool OutputNameReservations::ReservedForAnother(size_t file, const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_owners.find(name);
  return it != m_owners.end() && it->second != file;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UnguessableTemporaryName() {
  uint64_t random = 0;
  size_t got = 0;
  while (got < sizeof random) {
    const ssize_t n = getrandom(reinterpret_cast<char*>(&random) + got, sizeof random - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No random source: the name is still created exclusively, only guessable.
      random ^= static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(time(nullptr));
      break;
    }
  }
  // 1 to 10^18 - 1: up to 18 digits, as IsTemporaryOutputName reads them.
  const uint64_t n = random % 999999999999999999ull + 1;
  return kTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(n) + "-" + ThisMachineMark() +
         kTemporarySuffix;
}

bool IsTemporaryOutputName(const std::string& name, long* pid, std::string* machine) {
  const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
  if (name.size() <= prefix + suffix || name.compare(0, prefix, kTemporaryPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kTemporarySuffix) != 0)
    return false;
  const std::string middle = name.substr(prefix, name.size() - prefix - suffix);
  const size_t dash = middle.find('-');
  if (dash == std::string::npos) return false;
  // The machine's mark follows the number; names of earlier versions have none.
  const size_t second = middle.find('-', dash + 1);
  const std::string mark = second == std::string::npos ? std::string() : middle.substr(second + 1);
  if (second != std::string::npos && mark.empty()) return false;
  long n = 0;
  if (!ParseNumber(middle.substr(0, dash), pid) || !ParseNumber(middle.substr(dash + 1, second - dash - 1), &n))
    return false;
  if (machine) *machine = mark;
  return true;
}

const std::string& TemporaryNameMachineMark() { return ThisMachineMark(); }

void RemoveStaleTemporaries(const std::string& folder, size_t maxRemoved) {
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return;
  }
  // Whether each process id still runs, asked once: a folder may hold any number of
  // names of one process.
  std::unordered_map<long, bool> gone;
  std::vector<std::string> stale;
  while (stale.size() < maxRemoved) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    // Only regular files of ours are removed; the type is known from the listing on
    // most file systems, and is checked again below where it is not.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    long pid = 0;
    std::string machine;
    if (!IsTemporaryOutputName(entry->d_name, &pid, &machine) || pid == getpid()) continue;
    // Another machine's (or container's) process id says nothing here.
    if (!machine.empty() && machine != ThisMachineMark()) continue;
    auto known = gone.find(pid);
    if (known == gone.end())
      known = gone.emplace(pid, kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH).first;
    if (known->second) stale.push_back(entry->d_name);
  }
  for (const std::string& name : stale) {
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      unlinkat(dirFd, name.c_str(), 0);
  }
  closedir(dir);
}

void StaleTemporaryCleanup::RemoveOnce(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_done.insert(folder).second) return;
  }
  RemoveStaleTemporaries(folder);
}

}  // namespace tovanta
