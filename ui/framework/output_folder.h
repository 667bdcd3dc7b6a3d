// Makes sure the output folder can take the job's files before the job starts.
#pragma once

#include <QString>

namespace tovanta::ui {

struct OutputFolderCheck {
  enum Problem { kReady, kEmpty, kRelative, kCannotCreate, kNotWritable };
  Problem problem = kReady;
  int error = 0;   // the errno behind kCannotCreate and kNotWritable
  QString folder;  // the folder the text names, "~" replaced by the home folder
};

// The folder a typed text names: a leading "~" alone or before a separator stands for
// the home folder; every other text is taken as it is. Empty where the text names no
// folder from the root (a relative name, "~user"): such a name would depend on the
// folder the program happened to start in.
QString ResolveOutputFolder(const QString& typed, const QString& home);

// An empty (or blank) text and a relative one are refused; otherwise creates the
// folder with every missing parent and checks that files can be made in it.
OutputFolderCheck PrepareOutputFolder(const QString& typed);

}  // namespace tovanta::ui
