// The default output folder: the desktop's Videos folder.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "profiles/job_assembly.h"

namespace tovanta {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string HomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

void DropTrailingSeparators(std::string& path) {
  while (path.size() > 1 && path.back() == kPathSeparator) path.pop_back();
}

// A value as user-dirs.dirs writes it: an absolute path or one beginning with $HOME
// (also ${HOME}). Anything else is not a usable folder and gives "".
std::string ExpandHome(std::string value, const std::string& home) {
  for (const char* prefix : {"$HOME", "${HOME}"}) {
    const std::string p = prefix;
    if (value.compare(0, p.size(), p) == 0 && (value.size() == p.size() || value[p.size()] == kPathSeparator)) {
      value = home + value.substr(p.size());
      break;
    }
  }
  if (value.empty() || value[0] != kPathSeparator) return {};
  DropTrailingSeparators(value);
  return value;
}

// XDG_VIDEOS_DIR="..." in the user-dirs file; "" when absent or unreadable.
std::string VideosDirFromUserDirs(const std::string& home) {
  std::string configHome = Env("XDG_CONFIG_HOME");
  if (configHome.empty() || configHome[0] != kPathSeparator) configHome = home + "/.config";
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    const std::string key = "XDG_VIDEOS_DIR=";
    if (line.compare(i, key.size(), key) != 0) continue;
    std::string value = line.substr(i + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    found = value;  // the last assignment wins, as when the file is sourced by a shell
  }
  return found;
}

}  // namespace

std::string DefaultOutputFolder() {
  const std::string home = HomeFolder();
  if (std::string dir = ExpandHome(Env("XDG_VIDEOS_DIR"), home); !dir.empty()) return dir;
  if (std::string dir = ExpandHome(VideosDirFromUserDirs(home), home); !dir.empty()) return dir;
  std::string fallback = home;
  DropTrailingSeparators(fallback);
  return fallback == "/" ? "/Videos" : fallback + "/Videos";
}

}  // namespace tovanta
