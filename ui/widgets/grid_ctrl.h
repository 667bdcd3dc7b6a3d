// The file list grid: a table whose row 0 is the fixed header row, with the small set
// of operations the windows use. Grid row r >= 1 is table row r - 1; the header row
// is the table's horizontal header, so it stays in place when the rows scroll.
#pragma once

#include <QString>
#include <QTableWidget>

namespace tovanta::ui {

struct CellId {
  int row = -1;
  int col = -1;
};

class GridCtrl : public QTableWidget {
  Q_OBJECT
 public:
  explicit GridCtrl(QWidget* parent = nullptr);

  void SetRowCount(int count);
  void SetColumnCount(int count);
  void SetFixedRowCount(int count);
  void SetRowHeight(int row, int pixels);
  void SetColumnWidth(int col, int pixels);  // 0 hides the column
  void SetEditable(bool on);
  void SetListMode(bool on);
  void SetSingleRowSelection(bool on);
  void SetFixedColumnSelection(bool on);
  void SetTrackFocusCell(bool on);
  void SetFrameFocusCell(bool on);

  bool SetItemText(int row, int col, const QString& text);  // out of range: ignored
  QString GetItemText(int row, int col) const;              // out of range: ""
  // A cell's own tip, shown when the pointer rests on it instead of its text; an
  // empty tip gives the cell back the text tip of a cut-off text.
  bool SetItemTip(int row, int col, const QString& tip);  // out of range: ignored
  QString GetItemTip(int row, int col) const;
  // A text kept with a cell and never shown; it moves with its row.
  bool SetItemData(int row, int col, const QString& data);  // out of range: ignored
  QString GetItemData(int row, int col) const;
  int GetRowCount() const;  // header row included
  int GetColumnCount() const { return columnCount(); }
  int GetFixedColumnCount() const { return 0; }
  int GetFixedRowCount() const { return m_nFixedRows; }

  // The selected file rows, ascending (the header is never one).
  QList<int> GetSelectedRows() const;
  CellId GetFocusCell() const { return m_focus; }
  void SetFocusCell(int row, int col);
  void SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint = false,
                        bool selectCells = true);
  bool DeleteRow(int row);
  void Redraw();

 signals:
  // The user released the left button after pressing it in the grid: the cell where
  // the button went down; row 0 for the header, a negative row outside the cells.
  void CellClicked(int row, int col);
  // Local files dropped onto the grid, in the order the file manager gave them.
  void FilesDropped(const QStringList& paths);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab and Shift+Tab (with Ctrl too) go on to the window's next or previous control;
  // the arrow keys move within the list.
  void keyPressEvent(QKeyEvent* event) override;
  // With the keyboard focus the list is framed, whether or not a row is current.
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QTableWidgetItem* Item(int row, int col);  // made on first use
  const QTableWidgetItem* ExistingItem(int row, int col) const;  // null where none was made
  bool SetItemRole(int row, int col, int role, const QString& value);
  QString ItemRole(int row, int col, int role) const;
  bool ShowCellTip(const QPoint& viewportPos, const QPoint& globalPos);

  int m_nFixedRows = 1;
  bool m_bEditable = false;
  bool m_bListMode = false;
  bool m_bTrackingCurrent = true;  // off while the grid moves the current cell itself
  CellId m_focus;
  CellId m_pressed;
};

}  // namespace tovanta::ui
