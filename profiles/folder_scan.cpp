/*
 * Walks a folder tree, then probes what it found and keeps the media files. Walk collects regular
 * files in name order and remembers each file and folder by device and inode, so nothing is taken
 * twice. ScanMediaFolder sets the walk's root first, since links are judged against it, and hands
 * the paths to the probe in batches.
 */
#include "profiles/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

namespace tovanta {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// The real path of an existing file, "" when it has none.
std::string RealPath(const std::string& path) {
  // realpath allocates the result itself when given a null buffer, hence the release with free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

struct Walk {
  std::string root;      // the added folder's real path
  std::set<FileId> folders, files;  // reached already (a bind mount can show a folder twice)
  std::vector<FoundFile> found;

  // Strictly below the root. The separator check keeps a sibling with the same beginning out: for
  // root /a/b, /a/bc/x fails and /a/b/x passes.
  bool Inside(const std::string& realPath) const {
    return realPath.size() > root.size() && realPath.compare(0, root.size(), root) == 0 &&
           (root == "/" || realPath[root.size()] == '/');
  }

  void Add(const std::string& path, const std::string& subfolder, const struct stat& st) {
    // Hard links share an inode, so the name the walk meets first is the one listed.
    if (!files.insert({st.st_dev, st.st_ino}).second) return;
    found.push_back({path, subfolder, {}});
  }

  void Folder(const std::string& path, const std::string& subfolder, const struct stat& self) {
    if (!folders.insert({self.st_dev, self.st_ino}).second) return;
    const auto close = [](DIR* d) { ::closedir(d); };
    std::unique_ptr<DIR, decltype(close)> dir(::opendir(path.c_str()), close);
    if (!dir) return;  // unreadable: left out
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get()))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);  // hidden, "." and ".."
    // Closed before the descent, so a deep tree does not hold one open descriptor per level.
    dir.reset();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string child = path == "/" ? "/" + name : path + "/" + name;
      struct stat st = {};
      // lstat reports a link as a link; stat would show its target and let linked folders be
      // entered.
      if (::lstat(child.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        Folder(child, subfolder.empty() ? name : subfolder + "/" + name, st);
      } else if (S_ISREG(st.st_mode)) {
        Add(child, subfolder, st);
      } else if (S_ISLNK(st.st_mode)) {
        // A link to a file inside the tree; links to folders are never entered.
        struct stat target = {};
        // Added with the target's identity, so a link and its file count as one, whichever comes
        // first.
        if (::stat(child.c_str(), &target) == 0 && S_ISREG(target.st_mode) && Inside(RealPath(child)))
          Add(child, subfolder, target);
      }
    }
  }
};

}  // namespace

bool IsFolder(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<FoundFile> ScanMediaFolder(const std::string& folder, int probeThreads, const ProbePathFunction& probe,
                                       size_t limit) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  Walk walk;
  walk.root = RealPath(base);
  struct stat st = {};
  if (walk.root.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  walk.Folder(base, "", st);

  // Probed a batch at a time, until the limit of media files is reached.
  constexpr size_t kBatch = 256;
  std::vector<FoundFile> media;
  // With 300 files found the batches are 0 to 255 and 256 to 299; the second is not probed if the
  // first already fills the limit.
  for (size_t from = 0; from < walk.found.size() && media.size() < limit; from += kBatch) {
    const size_t to = std::min(walk.found.size(), from + kBatch);
    std::vector<std::string> paths;
    for (size_t i = from; i < to; ++i) paths.push_back(walk.found[i].path);
    const std::vector<ProbeResult> results = ProbeMediaFiles(paths, probeThreads, probe);
    for (size_t i = from; i < to && media.size() < limit; ++i) {
      // Results are matched to files by position within the batch.
      if (results[i - from].code != kProbeOk) continue;
      media.push_back(std::move(walk.found[i]));
      media.back().probe = results[i - from];
    }
  }
  return media;
}

}  // namespace tovanta
