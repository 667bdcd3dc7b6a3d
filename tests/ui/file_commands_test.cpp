// Add files, file information, Delete and the trim dialog, on clips made at test time.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include "profiles/time_text.h"
#include "ui/windows/main_window.h"
#include "ui/windows/trim_dialog.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

class FileCommandsTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_two, m_three, m_bad;

  QString Text(MainWindow& d, int id) { return qobject_cast<QLabel*>(d.Control(id))->text(); }
  QStringList Row(MainWindow& d, int r) {
    QStringList cells;
    for (int c = 0; c < 6; ++c) cells << d.Grid()->GetItemText(r, c);
    return cells;
  }
  void Add(MainWindow& d, const QStringList& files) {
    m_fake.nextFiles = files;
    qobject_cast<QAbstractButton*>(d.Control(1000))->click();
    test::WaitForProbes(d);
  }
  // The rejected file's message: "文件:PATH 无效!", the reason in the window's language,
  // then the technical text on lines of at most 60 characters, without the library's
  // log prefix or an address (`technical` empty: any).
  void VerifyInvalid(const QString& message, const QString& path, const QString& sentence,
                     const QString& technical = {}) {
    const QStringList lines = message.split(u'\n');
    QCOMPARE(lines[0], "文件:" + path + " 无效!");
    QVERIFY(lines.size() >= 3);
    QCOMPARE(lines[1], sentence);
    for (const QString& line : lines.mid(2)) {
      QVERIFY2(line.size() <= 60, qPrintable(line));
      QVERIFY2(!line.contains("@ 0x") && !line.contains(u'['), qPrintable(line));
    }
    if (!technical.isEmpty()) QCOMPARE(lines.mid(2).join(u' '), technical);
  }
  static QString TrimText(QWidget* trim, int id) {
    QWidget* w = static_cast<ui::TrimDialog*>(trim)->Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
    return qobject_cast<QLabel*>(w)->text();
  }
  void ClickRow(MainWindow& d, int row) {
    const QRect cell = d.Grid()->visualRect(d.Grid()->model()->index(row - 1, 1));
    QTest::mouseClick(d.Grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    m_two = test::MakeAvClip(dir, "two.mp4", 2);
    m_three = test::MakeClip(dir, "three.avi",
                             {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=8:duration=3", "-c:v", "mpeg4"});
    QVERIFY(!m_two.isEmpty() && !m_three.isEmpty());
    m_bad = dir.filePath("bad.mp4");
    QFile bad(m_bad);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("this is no media file at all");
  }

  void init() { m_fake.messages.clear(); }

  void addFilesAppendsRowsInPickerOrder() {
    MainWindow d(m_fake.Parts());
    Add(d, {m_two, m_three, m_two});
    QCOMPARE(d.Grid()->GetRowCount(), 4);
    QCOMPARE(Row(d, 1), (QStringList{m_two, "00:00:00", "00:00:02", "MP4(*.MP4)", "准备", "2"}));
    QCOMPARE(Row(d, 2), (QStringList{m_three, "00:00:00", "00:00:03", "MP4(*.MP4)", "准备", "3"}));
    QCOMPARE(Row(d, 3), Row(d, 1));  // picked twice: two identical rows
    QVERIFY(m_fake.messages.isEmpty());
    // The information area describes the last file; focus and selection are on row 1.
    QCOMPARE(Text(d, 1027), QStringLiteral("帧率:25.00  时长:00:00:02"));
    QCOMPARE(Text(d, 1026), QStringLiteral("宽度:160      高度:120"));
    // The caption names the file, shortened in the middle when it does not fit; the
    // tooltip holds the whole path.
    const auto* box = qobject_cast<QGroupBox*>(d.Control(1028));
    QCOMPARE(box->toolTip(), m_two);
    QVERIFY(box->fontMetrics().horizontalAdvance(box->title()) < box->width());
    QVERIFY(box->title() == m_two || box->title().contains(QChar(0x2026)));
    QVERIFY(box->title().endsWith(QStringLiteral(".mp4")));
    QCOMPARE(d.Grid()->GetFocusCell().row, 1);
    const auto selected = d.Grid()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0].row(), 0);

    // A later Add appends; the focus goes back to row 1. A frame rate below 10 gets
    // a leading blank.
    d.Grid()->SetFocusCell(3, 1);
    Add(d, {m_three});
    QCOMPARE(d.Grid()->GetRowCount(), 5);
    QCOMPARE(d.Grid()->GetItemText(4, 0), m_three);
    QCOMPARE(d.Grid()->GetFocusCell().row, 1);
    QCOMPARE(Text(d, 1027), QStringLiteral("帧率: 8.00  时长:00:00:03"));
  }

  void rejectedFileIsReportedAndLeavesNoRow() {
    MainWindow d(m_fake.Parts());
    Add(d, {m_two, m_bad, m_three});
    QCOMPARE(m_fake.messages.size(), 1);
    VerifyInvalid(m_fake.messages[0], m_bad, "不是媒体文件");
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    QCOMPARE(d.Grid()->GetItemText(1, 0), m_two);
    QCOMPARE(d.Grid()->GetItemText(2, 0), m_three);
    QCOMPARE(Text(d, 1026), QStringLiteral("宽度:176      高度:144"));
    // Alone, it leaves the list as it was.
    Add(d, {m_bad});
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    QCOMPARE(m_fake.messages.size(), 2);
  }

  // Thirty rejected files: the message names ten, then how many more, so it fits the
  // screen (it was 1614 px tall, 2,000 files 32,767 px).
  void manyRejectedFilesInOneShortMessage() {
    QStringList bad;
    for (int i = 0; i < 30; ++i) {
      bad << QDir(m_dir.path()).filePath(QStringLiteral("bad%1.mp4").arg(i, 2, 10, QChar(u'0')));
      QFile::copy(m_bad, bad.last());
    }
    MainWindow d(m_fake.Parts());
    Add(d, bad);
    QCOMPARE(m_fake.messages.size(), 1);
    const QStringList entries = m_fake.messages[0].split(QStringLiteral("\n\n"));
    QCOMPARE(entries.size(), 11);
    for (int i = 0; i < 10; ++i) VerifyInvalid(entries[i], bad[i], "不是媒体文件");
    QCOMPARE(entries[10], QStringLiteral("……另有 20 个文件"));
    QCOMPARE(d.Grid()->GetRowCount(), 1);
  }

  void droppedFilesAreAddedLikePickedOnes() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QVERIFY(test::DropOnList(d, {m_three, m_bad}));
    QTRY_COMPARE(d.Grid()->GetRowCount(), 2);
    test::WaitForProbes(d);
    QCOMPARE(Row(d, 1), (QStringList{m_three, "00:00:00", "00:00:03", "MP4(*.MP4)", "准备", "3"}));
    QCOMPARE(m_fake.messages.size(), 1);
    VerifyInvalid(m_fake.messages[0], m_bad, "不是媒体文件");
  }

  void rowsAddedAfterATypeChangeKeepTheStartLabel() {
    MainWindow d(m_fake.Parts());
    Add(d, {m_two});
    auto* types = qobject_cast<QComboBox*>(d.Control(1059));
    types->setCurrentIndex(9);
    emit types->activated(9);
    Add(d, {m_three});
    QCOMPARE(d.Grid()->GetItemText(1, 3), QStringLiteral("AVI(*.AVI)"));
    QCOMPARE(d.Grid()->GetItemText(2, 3), QStringLiteral("MP4(*.MP4)"));
  }

  void clickingARowShowsItsFacts() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    Add(d, {m_two, m_three});
    ClickRow(d, 1);
    QTRY_COMPARE(Text(d, 1026), QStringLiteral("宽度:160      高度:120"));
    QCOMPARE(d.Grid()->GetFocusCell().row, 1);

    // A file that has gone since it was added: the message, the list unchanged.
    const QString gone = QDir(m_dir.path()).filePath("gone.avi");
    QFile::copy(m_three, gone);
    Add(d, {gone});
    QFile::remove(gone);
    ClickRow(d, 3);
    QTRY_COMPARE(m_fake.messages.size(), 1);
    VerifyInvalid(m_fake.messages[0], gone, "文件不存在", QString::fromLocal8Bit(std::strerror(ENOENT)));
    QCOMPARE(d.Grid()->GetRowCount(), 4);
  }

  void deleteAndFocusRules() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    Add(d, {m_two, m_three, m_two});
    const QString info = Text(d, 1026);
    auto del = [&] { qobject_cast<QAbstractButton*>(d.Control(1002))->click(); };

    del();  // the focus row is row 1; the row after it takes the focus and selection
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    QCOMPARE(d.Grid()->GetItemText(1, 0), m_three);
    QCOMPARE(d.Grid()->GetFocusCell().row, 1);
    QCOMPARE(d.Grid()->GetSelectedRows(), QList<int>{1});
    d.Grid()->setCurrentIndex(QModelIndex());
    d.Grid()->clearSelection();
    del();  // no focus, no selection: nothing happens
    QCOMPARE(d.Grid()->GetRowCount(), 3);
    QCOMPARE(Text(d, 1026), info);  // the information area is not cleared

    // The toolbar icon and the Delete key do the same; after the last row the one
    // before it is the next.
    ClickRow(d, 2);
    QTest::mouseClick(d.Control(1049), Qt::LeftButton);
    QCOMPARE(d.Grid()->GetRowCount(), 2);
    QCOMPARE(d.Grid()->GetItemText(1, 0), m_three);
    QCOMPARE(d.Grid()->GetFocusCell().row, 1);
    ClickRow(d, 1);
    d.Grid()->setFocus();
    QTest::keyClick(d.Grid(), Qt::Key_Delete);
    QCOMPARE(d.Grid()->GetRowCount(), 1);
    QVERIFY(m_fake.messages.isEmpty());
  }

  // Rows chosen with the mouse and keys as a user does (Ctrl+click, Shift+click,
  // Ctrl+A) go in one Delete; the row after them is the next focus row and selection,
  // so Delete again goes on down the list.
  void deleteSeveralRows_data() {
    QTest::addColumn<QString>("how");  // c: Ctrl+click rows 1 and 3, s: row 2 then Shift+click 4, a: Ctrl+A
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("next");  // the focus row's file afterwards, "" for none
    QTest::newRow("Ctrl+click") << "c" << QStringList{"f2", "f4", "f5"} << "f2";
    QTest::newRow("Shift+click") << "s" << QStringList{"f1", "f5"} << "f5";
    QTest::newRow("Ctrl+A") << "a" << QStringList{} << "";
    QTest::newRow("the last row") << "l" << QStringList{"f1", "f2", "f3", "f4"} << "f4";
  }
  void deleteSeveralRows() {
    QFETCH(QString, how);
    QFETCH(QStringList, left);
    QFETCH(QString, next);
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    ui::GridCtrl* g = d.Grid();
    g->SetRowCount(6);
    for (int r = 1; r <= 5; ++r) g->SetItemText(r, 0, QStringLiteral("f%1").arg(r));
    auto click = [&](int row, Qt::KeyboardModifiers mods = {}) {
      const QRect cell = g->visualRect(g->model()->index(row - 1, 1));
      QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, cell.center());
    };
    g->setFocus();
    if (how == "c") click(1), click(3, Qt::ControlModifier);
    else if (how == "s") click(2), click(4, Qt::ShiftModifier);
    else if (how == "a") click(2), QTest::keyClick(g, Qt::Key_A, Qt::ControlModifier);
    else click(5);
    QTest::keyClick(g, Qt::Key_Delete);
    QStringList rows;
    for (int r = 1; r < g->GetRowCount(); ++r) rows << g->GetItemText(r, 0);
    QCOMPARE(rows, left);
    const int focus = g->GetFocusCell().row;
    QCOMPARE(focus > 0 ? g->GetItemText(focus, 0) : QString(), next);
    QCOMPARE(g->GetSelectedRows(), focus > 0 ? QList<int>{focus} : QList<int>{});
    if (focus > 0) {
      QTest::keyClick(g, Qt::Key_Delete);
      QCOMPARE(g->GetRowCount(), left.size());
      QVERIFY(!rows.isEmpty() && g->GetItemText(focus, 0) != next);
    }
  }

  // The context menu empties the list in one step; with no rows its entry is off.
  void clearListFromTheContextMenu() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.Grid()->SetRowCount(57);
    QStringList items;
    bool enabled = false;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY(menu);
      for (QAction* a : menu->actions()) items << a->text();
      enabled = menu->actions().first()->isEnabled();
      QTest::keyClick(menu, Qt::Key_L);  // its key letter
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, d.Grid()->geometry().center(),
                            d.mapToGlobal(d.Grid()->geometry().center()));
    QApplication::sendEvent(d.Grid()->viewport(), &event);
    QVERIFY(enabled);
    QCOMPARE(items.first(), QStringLiteral("清空列表(&L)"));
    QCOMPARE(d.Grid()->GetRowCount(), 1);
    QCOMPARE(d.Grid()->GetFocusCell().row, -1);
  }

  // Times typed into the start and end boxes (then Tab, Return, or OK at once) move the
  // handles, kept within the file and the start before the end; what is no time gives
  // the box its handle's time back. The file is 125 s, the range 00:00:10 to 00:01:40.
  void trimDialogTakesTypedTimes_data() {
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");  // start, end, length afterwards
    const QStringList unchanged{"00:00:10", "00:01:40", "00:01:30"};
    QTest::newRow("start") << 1023 << "00:00:30" << QStringList{"00:00:30", "00:01:40", "00:01:10"};
    QTest::newRow("end as mm:ss") << 1024 << "1:05" << QStringList{"00:00:10", "00:01:05", "00:00:55"};
    QTest::newRow("end beyond the file") << 1024 << "02:00:00" << QStringList{"00:00:10", "00:02:05", "00:01:55"};
    QTest::newRow("start after the end") << 1023 << "00:01:50" << QStringList{"00:01:39", "00:01:40", "00:00:01"};
    QTest::newRow("end before the start") << 1024 << "00:00:05" << QStringList{"00:00:10", "00:00:11", "00:00:01"};
    QTest::newRow("no time") << 1023 << "abc" << unchanged;
    QTest::newRow("seconds over 59") << 1024 << "00:00:75" << unchanged;
  }
  void trimDialogTakesTypedTimes() {
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    for (const QString how : {"Tab", "OK"}) {
      MainWindow d(m_fake.Parts());
      d.show();
      ui::TrimDialog trim({"/clips/long.avi", "00:00:10", "00:01:40", "125"}, &d);
      trim.show();
      QVERIFY(QTest::qWaitForWindowActive(&trim));
      auto* edit = qobject_cast<QLineEdit*>(trim.Control(box));
      QVERIFY(edit);
      edit->setFocus();
      edit->selectAll();
      QTest::keyClicks(edit, typed);
      if (how == "Tab") QTest::keyClick(edit, Qt::Key_Tab);
      else qobject_cast<QAbstractButton*>(trim.Control(1))->click();  // the box still has the focus
      QCOMPARE((QStringList{TrimText(&trim, 1023), TrimText(&trim, 1024), TrimText(&trim, 1025)}), shown);
      double l, r;
      trim.Slider()->GetRange(l, r);
      QCOMPARE(QString::fromStdString(FormatTimeText(int(l))), shown[0]);
      QCOMPARE(QString::fromStdString(FormatTimeText(int(r))), shown[1]);
      if (how == "OK") QCOMPARE((QStringList{trim.Start(), trim.End()}), shown.mid(0, 2));
    }
  }

  void trimDialog_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("startAfter");
    QTest::newRow("OK writes the start") << true << "00:00:30";
    QTest::newRow("Cancel writes nothing") << false << "00:00:00";
  }
  void trimDialog() {
    QFETCH(bool, ok);
    MainWindow d(m_fake.Parts());
    d.Grid()->SetRowCount(2);
    const QStringList row{"/clips/long.avi", "00:00:00", "00:02:05", "MP4(*.MP4)", "准备", "125"};
    for (int c = 0; c < 6; ++c) d.Grid()->SetItemText(1, c, row[c]);
    d.Grid()->SetFocusCell(1, 1);

    QStringList opened, moved;
    test::WhileModal(
        [&](QWidget* w) {
          auto* trim = qobject_cast<ui::TrimDialog*>(w);
          QVERIFY(trim);
          auto text = [&](int id) { return TrimText(trim, id); };
          opened = {text(1021), text(1022), text(1023), text(1024), text(1025)};
          double l, r;
          trim->Slider()->GetRange(l, r);
          trim->Slider()->SetRange(30.7, r);
          emit trim->Slider()->RangeChanged(0, 0);  // as when the user drags the left handle
          moved = {text(1023), text(1024), text(1025)};
          qobject_cast<QAbstractButton*>(trim->Control(ok ? 1 : 2))->click();
        },
        [&] { qobject_cast<QAbstractButton*>(d.Control(1001))->click(); });
    QCOMPARE(d.TrimRow(), 1);
    QCOMPARE(opened, (QStringList{"/clips/long.avi", "00:02:05", "00:00:00", "00:02:05", "00:02:05"}));
    QCOMPARE(moved, (QStringList{"00:00:30", "00:02:05", "00:01:35"}));
    QTEST(d.Grid()->GetItemText(1, 1), "startAfter");
    QCOMPARE(d.Grid()->GetItemText(1, 2), QStringLiteral("00:02:05"));
  }

  void trimDialogOpensWithTheListsOwnTexts() {
    // An end beyond the length: the handle goes to the maximum, the texts stay.
    MainWindow d(m_fake.Parts());
    d.Grid()->SetRowCount(2);
    const QStringList row{"/clips/x.avi", "00:00:10", "00:09:00", "MP4(*.MP4)", "准备", "300"};
    for (int c = 0; c < 6; ++c) d.Grid()->SetItemText(1, c, row[c]);
    d.Grid()->SetFocusCell(1, 0);
    QStringList opened;
    double right = 0;
    test::WhileModal(
        [&](QWidget* w) {
          auto* trim = qobject_cast<ui::TrimDialog*>(w);
          auto text = [&](int id) { return TrimText(trim, id); };
          double l;
          trim->Slider()->GetRange(l, right);
          opened = {text(1022), text(1023), text(1024), text(1025)};
          QTest::keyClick(trim, Qt::Key_Escape);
        },
        [&] { d.OnTrim(); });
    QCOMPARE(right, 300.0);
    QCOMPARE(opened, (QStringList{"00:05:00", "00:00:10", "00:09:00", "00:08:50"}));
    QCOMPARE(d.Grid()->GetItemText(1, 2), QStringLiteral("00:09:00"));
  }
};

QTEST_MAIN(FileCommandsTest)
#include "file_commands_test.moc"
