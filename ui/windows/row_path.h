// The file of a list row: kept beside the row's text, which shows the name readably
// (a name that is not UTF-8 shows U+FFFD where its path keeps the bytes).
#pragma once

#include <QString>

#include "ui/framework/local_names.h"
#include "ui/widgets/grid_ctrl.h"

namespace tovanta::ui {

inline void SetRowPath(GridCtrl& grid, int row, const QString& path) {
  grid.SetItemText(row, 0, DisplayName(path));
  grid.SetItemData(row, 0, path);
}

inline QString RowPath(const GridCtrl& grid, int row) {
  const QString path = grid.GetItemData(row, 0);
  return path.isEmpty() ? grid.GetItemText(row, 0) : path;
}

// The folder a row's file was found in below a folder the user added ("x" or "x/y"; empty
// for a file added by itself): its output goes into that subfolder of the output folder.
// Kept, in the same form as the path, beside the start time.
inline void SetRowSubfolder(GridCtrl& grid, int row, const QString& subfolder) { grid.SetItemData(row, 1, subfolder); }
inline QString RowSubfolder(const GridCtrl& grid, int row) { return grid.GetItemData(row, 1); }

// The output of the row's converted file (完成), as the kept list names it; "" for none.
inline void SetRowOutput(GridCtrl& grid, int row, const QString& output) { grid.SetItemData(row, 4, output); }
inline QString RowOutput(const GridCtrl& grid, int row) { return grid.GetItemData(row, 4); }

// A row that a batch taken up again after a crash had converted: left out of Convert
// until that batch has been completed.
inline void SetRowKeptDone(GridCtrl& grid, int row, bool on) {
  grid.SetItemData(row, 5, on ? QStringLiteral("kept") : QString());
}
inline bool RowKeptDone(const GridCtrl& grid, int row) { return !grid.GetItemData(row, 5).isEmpty(); }

}  // namespace tovanta::ui
