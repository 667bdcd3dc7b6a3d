/*
 * Maps grid rows, counted with the header as row 0, onto a QTableWidget whose rows hold just the
 * data; the two differ by m_nFixedRows. Cell reads and writes run through ItemRole and
 * SetItemRole, which get the cell from ExistingItem and Item. m_focus mirrors the table's current
 * cell: currentChanged follows the user's moves, while SetFocusCell and DeleteRow switch that off
 * with m_bTrackingCurrent and set m_focus themselves. Clicks and drops leave as queued signals, so
 * their handlers run after Qt has finished with the event.
 */
#include "ui/widgets/grid_ctrl.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "ui/framework/local_names.h"

namespace tovanta::ui {

GridCtrl::GridCtrl(QWidget* parent) : QTableWidget(parent) {
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setSortingEnabled(false);
  setWordWrap(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  viewport()->installEventFilter(this);
  // The header paints and takes the mouse in a viewport of its own, so header clicks reach
  // eventFilter through this second filter.
  horizontalHeader()->viewport()->installEventFilter(this);
  SetFixedRowCount(1);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DropOnly);
  setTabKeyNavigation(false);
}

void GridCtrl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
    // Shift+Tab can arrive as Backtab or as Tab with Shift, so both count as backward. If no other
    // control takes the focus, the key goes on to the table.
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    if (focusNextPrevChild(!back)) {
      event->accept();
      return;
    }
  }
  QTableWidget::keyPressEvent(event);
}

void GridCtrl::paintEvent(QPaintEvent* event) {
  QTableWidget::paintEvent(event);
  if (!hasFocus()) return;
  QPainter p(viewport());
  QStyleOptionFocusRect opt;
  opt.initFrom(this);
  opt.state |= QStyle::State_KeyboardFocusChange;
  opt.rect = viewport()->rect().adjusted(1, 1, -1, -1);
  opt.backgroundColor = palette().color(QPalette::Base);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
}

void GridCtrl::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  // The focus frame runs round the whole viewport, so all of it is repainted when the focus comes
  // or goes.
  viewport()->update();
}

void GridCtrl::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  viewport()->update();
}

QList<int> GridCtrl::GetSelectedRows() const {
  QList<int> rows;
  // selectedRows() lists just the rows selected in full, in no promised order, hence the sort:
  // table rows 4 and 0 come back as grid rows 1 and 5.
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row() + m_nFixedRows;
  std::sort(rows.begin(), rows.end());
  return rows;
}

namespace {
QStringList LocalFiles(const QMimeData* mime) {
  QStringList paths;
  if (mime && mime->hasUrls())
    for (const QUrl& url : mime->urls())
      if (url.isLocalFile()) paths << LocalFileOfUrl(url);
  return paths;
}
}  // namespace

void GridCtrl::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) event->ignore();
  else event->acceptProposedAction();
}

void GridCtrl::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalFiles(event->mimeData()).isEmpty()) event->ignore();
  else event->acceptProposedAction();
}

void GridCtrl::dropEvent(QDropEvent* event) {
  // Copied out now and captured by value below, because the event and its mime data are gone when
  // the queued call runs. Links that are not local files are left out, and a drop with no local
  // file is refused.
  const QStringList paths = LocalFiles(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Run the command after the drop has finished, so a message box it shows does not
  // block the drag source.
  QMetaObject::invokeMethod(this, [this, paths] { emit FilesDropped(paths); }, Qt::QueuedConnection);
}

void GridCtrl::SetRowCount(int count) {
  // The count includes the header: 5 means 4 data rows, numbered 1 to 4, so a focus on row 5 is
  // dropped. A count of 0 also leaves the header in place.
  const int dataRows = std::max(0, count - m_nFixedRows);
  setRowCount(dataRows);
  if (m_focus.row > dataRows) m_focus = {};
}

void GridCtrl::SetColumnCount(int count) {
  setColumnCount(std::max(0, count));
  // Item() makes data cells on demand but not header cells, so without these a header text could
  // not be set.
  for (int c = 0; c < columnCount(); ++c)
    if (!horizontalHeaderItem(c)) setHorizontalHeaderItem(c, new QTableWidgetItem);
}

void GridCtrl::SetFixedRowCount(int count) {
  m_nFixedRows = count > 0 ? 1 : 0;  // one header row is all this list ever shows
  horizontalHeader()->setVisible(m_nFixedRows == 1);
}

void GridCtrl::SetRowHeight(int row, int pixels) {
  if (row == 0 && m_nFixedRows == 1) {
    horizontalHeader()->setFixedHeight(pixels);
  } else if (row >= m_nFixedRows && row - m_nFixedRows < rowCount()) {
    setRowHeight(row - m_nFixedRows, pixels);
    // Rows added later start at this height too.
    verticalHeader()->setDefaultSectionSize(pixels);
  }
}

void GridCtrl::SetColumnWidth(int col, int pixels) {
  if (col < 0 || col >= columnCount()) return;
  setColumnHidden(col, pixels <= 0);
  if (pixels > 0) setColumnWidth(col, pixels);
}

void GridCtrl::SetEditable(bool on) {
  // Item() reads this flag when it makes a cell; cells already made keep the flags they have, so
  // set it before filling the list.
  m_bEditable = on;
  setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                     : QAbstractItemView::NoEditTriggers);
}

void GridCtrl::SetListMode(bool on) {
  m_bListMode = on;
  setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  // Drops a selection made under the other behaviour, such as single cells when whole rows are now
  // selected.
  clearSelection();
}

void GridCtrl::SetSingleRowSelection(bool on) {
  setSelectionMode(on ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
}

void GridCtrl::SetFixedColumnSelection(bool) {}  // there is no fixed column to click

void GridCtrl::SetTrackFocusCell(bool) {
  // The header is the table's own header; it never highlights the focus cell.
  horizontalHeader()->setHighlightSections(false);
}

namespace {
// Draws the cells without the focus cell's frame. (A style sheet's "outline: 0" did
// that too, but also hid the list's own focus frame.)
class NoFocusFrameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // The style draws the cell frame on this flag alone; the selected state is untouched, so the
    // highlight stays.
    option->state &= ~QStyle::State_HasFocus;
  }
};
}  // namespace

void GridCtrl::SetFrameFocusCell(bool on) {
  QAbstractItemDelegate* old = itemDelegate();
  setItemDelegate(on ? new QStyledItemDelegate(this) : new NoFocusFrameDelegate(this));
  // setItemDelegate neither owns nor deletes delegates, so the replaced one is released here if
  // the grid is its parent. deleteLater keeps it valid until control is back in the event loop.
  if (old && old->parent() == this) old->deleteLater();
}

// Gives the cell to write to, or null when row or column is out of range. With the header on, row
// 0 is the header item and row 3 is table row 2. A missing data cell is made here and handed to
// the table, which then owns it.
QTableWidgetItem* GridCtrl::Item(int row, int col) {
  if (col < 0 || col >= columnCount()) return nullptr;
  if (row == 0 && m_nFixedRows == 1) return horizontalHeaderItem(col);
  const int r = row - m_nFixedRows;
  if (r < 0 || r >= rowCount()) return nullptr;
  QTableWidgetItem* it = item(r, col);
  if (!it) {
    it = new QTableWidgetItem;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_bEditable) flags |= Qt::ItemIsEditable;
    it->setFlags(flags);
    setItem(r, col, it);
  }
  return it;
}

// The reading twin of Item(): it makes nothing, so a cell never written gives null, which ItemRole
// turns into an empty text.
const QTableWidgetItem* GridCtrl::ExistingItem(int row, int col) const {
  if (col < 0 || col >= columnCount()) return nullptr;
  if (row == 0 && m_nFixedRows == 1) return horizontalHeaderItem(col);
  const int r = row - m_nFixedRows;
  if (r < 0 || r >= rowCount()) return nullptr;
  return item(r, col);
}

bool GridCtrl::SetItemRole(int row, int col, int role, const QString& value) {
  QTableWidgetItem* it = Item(row, col);
  if (!it) return false;
  it->setData(role, value);
  return true;
}

QString GridCtrl::ItemRole(int row, int col, int role) const {
  const QTableWidgetItem* it = ExistingItem(row, col);
  return it ? it->data(role).toString() : QString();
}

bool GridCtrl::SetItemText(int row, int col, const QString& text) { return SetItemRole(row, col, Qt::DisplayRole, text); }
QString GridCtrl::GetItemText(int row, int col) const { return ItemRole(row, col, Qt::DisplayRole); }
// The tip is the cell's accessible description too, so a screen reader tells it.
bool GridCtrl::SetItemTip(int row, int col, const QString& tip) {
  return SetItemRole(row, col, Qt::ToolTipRole, tip) && SetItemRole(row, col, Qt::AccessibleDescriptionRole, tip);
}
QString GridCtrl::GetItemTip(int row, int col) const {
  return row < m_nFixedRows ? QString() : ItemRole(row, col, Qt::ToolTipRole);
}
bool GridCtrl::SetItemData(int row, int col, const QString& data) { return SetItemRole(row, col, Qt::UserRole, data); }
QString GridCtrl::GetItemData(int row, int col) const {
  return row < m_nFixedRows ? QString() : ItemRole(row, col, Qt::UserRole);
}

// An empty list with its header gives 1, which is also the number of the next row to add: AddFiles
// takes it as the row and then sets the count to 2.
int GridCtrl::GetRowCount() const { return rowCount() + m_nFixedRows; }

// Raises row and column to the first data cell, so (0, 0) means (1, 0) with the header on; a cell
// past the end changes nothing, as does a call on an empty list. Tracking is off during the move
// because m_focus is set directly afterwards.
void GridCtrl::SetFocusCell(int row, int col) {
  row = std::max(row, m_nFixedRows);
  col = std::max(col, GetFixedColumnCount());
  if (row - m_nFixedRows >= rowCount() || col >= columnCount()) return;
  m_bTrackingCurrent = false;
  setCurrentIndex(model()->index(row - m_nFixedRows, col));
  m_bTrackingCurrent = true;
  m_focus = {row, col};
}

// Cuts the range down to the cells that exist: with 3 data rows, rows 1 to 9 become table rows 0
// to 2. A range with no cells left clears the selection. The focus cell does not move.
void GridCtrl::SetSelectedRange(int minRow, int minCol, int maxRow, int maxCol, bool forceRepaint,
                                bool) {
  QItemSelection sel;
  const int r0 = std::max(minRow, m_nFixedRows) - m_nFixedRows;
  const int r1 = std::min(maxRow - m_nFixedRows, rowCount() - 1);
  const int c0 = std::max(minCol, 0), c1 = std::min(maxCol, columnCount() - 1);
  if (r0 <= r1 && c0 <= c1) sel.select(model()->index(r0, c0), model()->index(r1, c1));
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  if (forceRepaint) viewport()->repaint();
}

bool GridCtrl::DeleteRow(int row) {
  const int r = row - m_nFixedRows;
  if (r < 0 || r >= rowCount()) return false;
  // removeRow can make Qt choose a neighbouring row as current, and with tracking on that row
  // would become the focus. Deleting the focused row instead leaves no focus, so a repeated Delete
  // command does not remove the next file. A focus further down keeps its file: focus 5 becomes 4
  // when row 2 goes.
  m_bTrackingCurrent = false;
  removeRow(r);
  if (m_focus.row == row) {
    m_focus = {};
    setCurrentIndex(QModelIndex());
    clearSelection();
  } else if (m_focus.row > row) {
    --m_focus.row;
  }
  m_bTrackingCurrent = true;
  return true;
}

void GridCtrl::Redraw() {
  viewport()->update();
  horizontalHeader()->viewport()->update();
}

void GridCtrl::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableWidget::currentChanged(current, previous);
  // Arrow keys and clicks arrive here with tracking on: table cell (2, 3) becomes grid cell (3,
  // 3), and no current cell becomes (-1, -1).
  if (!m_bTrackingCurrent) return;
  m_focus = current.isValid() ? CellId{current.row() + m_nFixedRows, current.column()} : CellId{};
}

bool GridCtrl::ShowCellTip(const QPoint& viewportPos, const QPoint& globalPos) {
  const QModelIndex idx = indexAt(viewportPos);
  const QString tip = idx.isValid() ? idx.data(Qt::ToolTipRole).toString() : QString();
  if (!tip.isEmpty()) {
    QToolTip::showText(globalPos, tip, viewport(), visualRect(idx));
    return true;
  }
  const QString text = idx.isValid() ? idx.data().toString() : QString();
  // The text needs its own width plus 8 pixels: in a column of 100, a text of 92 fits and gets no
  // tip, while one of 93 does. The empty text is tested first, so an invalid index never reaches
  // columnWidth.
  const int needed = fontMetrics().horizontalAdvance(text) + 8;
  if (text.isEmpty() || needed <= columnWidth(idx.column())) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(globalPos, text, viewport(), visualRect(idx));
  return true;
}

bool GridCtrl::eventFilter(QObject* watched, QEvent* event) {
  const bool inHeader = watched == horizontalHeader()->viewport();
  if (watched != viewport() && !inHeader) return QTableWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) break;
      const QPoint pos = me->position().toPoint();
      if (inHeader) {
        m_pressed = {0, horizontalHeader()->logicalIndexAt(pos)};
      } else {
        const QModelIndex idx = indexAt(pos);
        // A press in the empty area is remembered as (-1, -1), so its release reports no cell, not
        // the one clicked before.
        m_pressed = idx.isValid() ? CellId{idx.row() + m_nFixedRows, idx.column()} : CellId{-1, -1};
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton) break;
      // Copied, since another press can change m_pressed before the queued signal runs. The cell
      // is that of the press, even if the pointer has moved to another one since.
      const CellId pressed = m_pressed;
      QMetaObject::invokeMethod(
          this, [this, pressed] { emit CellClicked(pressed.row, pressed.col); }, Qt::QueuedConnection);
      break;
    }
    case QEvent::ToolTip:
      if (!inHeader) {
        auto* he = static_cast<QHelpEvent*>(event);
        return ShowCellTip(he->pos(), he->globalPos());
      }
      break;
    default:
      break;
  }
  // The table still gets the mouse events, so selection and focus work as usual.
  return QTableWidget::eventFilter(watched, event);
}

}  // namespace tovanta::ui
