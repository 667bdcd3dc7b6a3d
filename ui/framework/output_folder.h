// Makes sure the output folder can take the job's files before the job starts.
#pragma once

#include <QString>

namespace tovanta::ui {

struct OutputFolderCheck {
  enum Problem { kReady, kEmpty, kCannotCreate, kNotWritable };
  Problem problem = kReady;
  int error = 0;  // the errno behind kCannotCreate and kNotWritable
};

// An empty (or blank) text is refused; otherwise creates the folder with every
// missing parent and checks that files can be made in it.
OutputFolderCheck PrepareOutputFolder(const QString& folder);

}  // namespace tovanta::ui
