#include "engine/output_name.h"

#include <sys/stat.h>

namespace tovanta {

namespace {
// Anything under the name counts, even a file we may not read or a dangling link.
bool NameTaken(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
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

}  // namespace tovanta
