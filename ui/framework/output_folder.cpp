#include "ui/framework/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <string>

namespace tovanta::ui {
namespace {

// mkdir -p: 0 on success, otherwise the errno of the step that failed.
int MakeFolders(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  // Parents first; "a/b/" and "a//b" name the same folders as "a/b".
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const size_t slash = parent.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int err = MakeFolders(parent.substr(0, slash))) return err;
  }
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  }
  return errno;
}

}  // namespace

QString ResolveOutputFolder(const QString& typed, const QString& home) {
  if (typed == u"~" || typed.startsWith(u"~/")) {
    if (!home.startsWith(u'/')) return {};
    QString folder = home;
    while (folder.endsWith(u'/')) folder.chop(1);
    folder += typed.mid(1);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
  }
  return typed.startsWith(u'/') ? typed : QString();
}

OutputFolderCheck PrepareOutputFolder(const QString& typed) {
  if (typed.trimmed().isEmpty()) return {OutputFolderCheck::kEmpty, 0, {}};
  const QString folder = ResolveOutputFolder(typed, QDir::homePath());
  if (folder.isEmpty()) return {OutputFolderCheck::kRelative, 0, {}};
  // The same bytes the job's output paths are made of.
  const std::string path = folder.toStdString();
  if (const int err = MakeFolders(path)) return {OutputFolderCheck::kCannotCreate, err, folder};
  if (::access(path.c_str(), W_OK | X_OK) != 0) return {OutputFolderCheck::kNotWritable, errno, folder};
  return {OutputFolderCheck::kReady, 0, folder};
}

}  // namespace tovanta::ui
