// The file list grid on its own: header row, cell access, focus cell and row deletion
// rules, hidden columns and the click notification.
#include <QHeaderView>
#include <QSignalSpy>
#include <QtTest>

#include "ui/widgets/grid_ctrl.h"

using tovanta::ui::GridCtrl;

// Drives the list grid directly, without a main window, and checks the row numbering that its
// callers rely on: row 0 is the header and file rows start at 1. Every test builds its own grid
// and passes it through Setup first, so no state carries over from one test to another. Some tests
// call the grid's methods, while others send real mouse and key events to a shown grid and read
// back the focus cell, the selection or the recorded signals.
class GridCtrlTest : public QObject {
  Q_OBJECT

  // A list as the main window sets it up, with `files` rows named f1, f2, ...
  static void Setup(GridCtrl& g, int files) {
    g.SetRowCount(1);
    g.SetColumnCount(6);
    g.SetEditable(false);
    g.SetListMode(true);
    g.SetSingleRowSelection(true);
    g.SetFixedRowCount(1);
    g.SetRowHeight(0, 25);
    for (int c = 0; c < 6; ++c) g.SetItemText(0, c, QStringLiteral("h%1").arg(c));
    g.SetColumnWidth(5, 0);
    // Growing the grid must keep the header texts written above. For two files the count becomes
    // 3: the header plus f1 and f2.
    g.SetRowCount(files + 1);
    for (int r = 1; r <= files; ++r) {
      g.SetRowHeight(r, 25);
      g.SetItemText(r, 0, QStringLiteral("f%1").arg(r));
    }
  }

 private slots:
  // With two files the valid rows are 0 to 2 and the valid columns 0 to 5, so row 3 and column 6
  // are the first ones outside. A refused write returns false and must not add a row; a read
  // outside gives an empty string.
  void cellsOutsideTheGridAreIgnored() {
    GridCtrl g;
    Setup(g, 2);
    QCOMPARE(g.GetRowCount(), 3);
    QCOMPARE(g.GetItemText(0, 3), QStringLiteral("h3"));
    QCOMPARE(g.GetItemText(2, 0), QStringLiteral("f2"));
    QVERIFY(!g.SetItemText(3, 0, "x"));
    QVERIFY(!g.SetItemText(1, 6, "x"));
    QCOMPARE(g.GetItemText(3, 0), QString());
    QCOMPARE(g.GetItemText(-1, 0), QString());
    QCOMPARE(g.GetRowCount(), 3);
    QVERIFY(g.isColumnHidden(5));
    QVERIFY(!g.isColumnHidden(4));
  }

  // Before any focus is set the row is -1. Asking for the header lands on row 1 instead.
  void focusCellNeverInTheHeader() {
    GridCtrl g;
    Setup(g, 2);
    QCOMPARE(g.GetFocusCell().row, -1);
    g.SetFocusCell(0, 0);
    QCOMPARE(g.GetFocusCell().row, 1);
    g.SetFocusCell(2, 3);
    QCOMPARE(g.GetFocusCell().row, 2);
    QCOMPARE(g.GetFocusCell().col, 3);
  }

  void deleteRow_data() {
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("focusAfter");
    QTest::addColumn<QString>("row2After");
    QTest::newRow("the focus row itself: no focus") << 2 << 2 << -1 << "f3";
    // Deleting row 2 shifts f3 from row 3 to row 2, and the focus follows its file from 3 to 2.
    QTest::newRow("above the focus row: focus moves up") << 3 << 2 << 2 << "f3";
    QTest::newRow("below the focus row: focus stays") << 1 << 3 << 1 << "f2";
    QTest::newRow("the header row is never deleted") << 2 << 0 << 2 << "f2";
  }
  void deleteRow() {
    QFETCH(int, focus);
    QFETCH(int, deleted);
    QFETCH(int, focusAfter);
    QFETCH(QString, row2After);
    GridCtrl g;
    Setup(g, 4);
    g.SetFocusCell(focus, 1);
    const bool removed = g.DeleteRow(deleted);
    // Only the header case passes 0, so this expects a refusal there and success elsewhere. Five
    // rows are the header plus four files.
    QCOMPARE(removed, deleted > 0);
    QCOMPARE(g.GetRowCount(), removed ? 4 : 5);
    QCOMPARE(g.GetFocusCell().row, focusAfter);
    QCOMPARE(g.GetItemText(2, 0), row2After);
    QCOMPARE(g.GetItemText(0, 0), QStringLiteral("h0"));
  }

  void userMovesTheFocusCell() {
    GridCtrl g;
    Setup(g, 3);
    g.resize(600, 200);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    // The model does not count the header, so its row index is one less than the grid row.
    const QRect cell = g.visualRect(g.model()->index(1, 2));  // grid row 2
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(g.GetFocusCell().row, 2);
    QTest::keyClick(g.viewport(), Qt::Key_Down);
    QCOMPARE(g.GetFocusCell().row, 3);
  }

  void clickNotificationNamesWhereTheButtonWentDown() {
    GridCtrl g;
    Setup(g, 2);
    g.resize(600, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    QSignalSpy clicks(&g, &GridCtrl::CellClicked);

    const QRect cell = g.visualRect(g.model()->index(1, 3));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_COMPARE(clicks.size(), 1);
    QCOMPARE(clicks[0][0].toInt(), 2);
    QCOMPARE(clicks[0][1].toInt(), 3);

    // Below the last row: outside the cells.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(cell.center().x(), 280));
    // Three rows of about 25 pixels end far above y = 280, so this click hits no cell, yet it is
    // still reported, with a negative row.
    QTRY_COMPARE(clicks.size(), 2);
    QVERIFY(clicks[1][0].toInt() < 0);

    // The header: row 0, and it neither selects nor sorts.
    g.clearSelection();
    QHeaderView* header = g.horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
    // Waiting for the third signal ensures that the header click has been handled before the
    // selection is checked.
    QTRY_COMPARE(clicks.size(), 3);
    QCOMPARE(clicks[2][0].toInt(), 0);
    QVERIFY(g.selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(g.GetItemText(1, 0), QStringLiteral("f1"));
  }

  void selectedRangeSelectsWholeRow() {
    GridCtrl g;
    Setup(g, 3);
    // The range spans columns 0 to 5, including the hidden one, and must count as one fully
    // selected row.
    g.SetSelectedRange(1, 0, 1, 5, true);
    const auto rows = g.selectionModel()->selectedRows();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].row(), 0);  // grid row 1
  }
};

QTEST_MAIN(GridCtrlTest)
#include "grid_ctrl_test.moc"
