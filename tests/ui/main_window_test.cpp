// The main window's start state, the type change, Browse, About and Exit, and the
// Convert command's refusals.
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include "profiles/catalogue.h"
#include "ui/design_names.h"  // the original design's names keep compiling
#include "ui/widgets/skin.h"
#include "ui/windows/about_box.h"
#include "ui/windows/main_window.h"
#include "ui/windows/progress_dialog.h"
#include "ui/windows/trim_dialog.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {
// Gives the entries in list order, so one comparison with a QStringList checks their number, texts
// and order together.
QStringList Entries(QComboBox* c) {
  QStringList out;
  for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
  return out;
}
}  // namespace

// Each test builds its own MainWindow from the fake platform's parts and drives it through control
// ids, clicks, keys or direct calls. It then reads the result from the controls, the grid and what
// the fake recorded. Nothing in a window carries over to the next test, but m_home and m_fake live
// for the whole run.
class MainWindowTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_home;
  // Shared by the tests, so answers and messages left in it can still be there for a later one.
  // Tests that compare the messages clear them after building their window.
  test::FakePlatform m_fake;

  // The id must be that of a combo box: for another kind of control the cast gives null, and the
  // callers use the result unchecked.
  QComboBox* List(MainWindow& d, int id) { return qobject_cast<QComboBox*>(d.Control(id)); }
  // Takes the type's index in list 1059, counted from 0, so 10 is the last of its 11 entries.
  void PickType(MainWindow& d, int type) {
    QComboBox* types = List(d, 1059);
    // Changing the index in code does not emit activated, which Qt keeps for the user's own
    // choice. Without the emit that follows, the parameter lists would stay as they were.
    types->setCurrentIndex(type);
    emit types->activated(type);  // as when the user picks it
  }

 private slots:
  // Runs once before the tests. The default output folder depends on these variables, so they
  // point into a temporary home; otherwise the expected Videos path would vary with the user's
  // account.
  void initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    qunsetenv("XDG_VIDEOS_DIR");
  }

  void startState() {
    MainWindow d(m_fake.Parts());
    QCOMPARE(d.windowTitle(), QStringLiteral("Tovanta v4.0"));
    QCOMPARE(d.minimumSize(), d.size());  // opens at its smallest size, the design's
    QVERIFY(d.maximumSize().width() > d.width() && d.maximumSize().height() > d.height());

    QComboBox* types = List(d, 1059);
    QCOMPARE(types->count(), 11);
    QCOMPARE(types->currentIndex(), 0);
    QCOMPARE(types->currentText(), QStringLiteral("MP4 - (MPEG4 AAC) MPEG4 Format (*.mp4)"));
    QCOMPARE(types->itemText(10), QStringLiteral("MP4 - (H264 AAC) MPEG4 Format (*.mp4)"));

    // The start-up preset: the lists of type 0 with their defaults.
    const std::pair<int, QString> selected[] = {{1061, "mpeg4"}, {1016, "512"}, {1011, "480x320"},
                                                {1012, "保持原帧率"}, {1062, "AAC"}, {1013, "80"},
                                                {1015, "双声道"}, {1014, "44100"}};
    // The ids are in the order of the parameter lists, the same order typeChange uses for its
    // expected texts and counts.
    for (const auto& [id, text] : selected) QCOMPARE(List(d, id)->currentText(), text);
    QCOMPARE(Entries(List(d, 1016)), (QStringList{"128", "256", "384", "512", "640", "768", "900", "1500"}));
    QCOMPARE(List(d, 1011)->count(), 9);
    QCOMPARE(Entries(List(d, 1014)), (QStringList{"48000", "44100", "32000", "24000", "22050"}));
    QCOMPARE(Entries(List(d, 1015)), (QStringList{"单声道", "双声道"}));

    // The file list: only the header, the sixth column hidden.
    QCOMPARE(d.Grid()->GetRowCount(), 1);
    QCOMPARE(d.Grid()->GetColumnCount(), 6);
    const QStringList headers{"源文件", "开始时间", "结束时间", "输出格式", "状态", "Duration"};
    // Row 0 of the grid holds the headers, so a row count of 1 means no files, and the first file
    // goes in row 1.
    for (int c = 0; c < 6; ++c) QCOMPARE(d.Grid()->GetItemText(0, c), headers[c]);
    QVERIFY(d.Grid()->isColumnHidden(5));
    QCOMPARE(d.Grid()->columnWidth(0), 220);
    // A row of -1 means that no cell has the focus.
    QCOMPARE(d.Grid()->GetFocusCell().row, -1);

    // This platform's Videos folder instead of a drive letter.
    QCOMPARE(d.OutputDirEdit()->text(), m_home.filePath("Videos"));

    auto* radio = qobject_cast<QRadioButton*>(d.Control(1006));
    QVERIFY(radio->isChecked());
    // Checked yet never shown, and with no focus policy, so the Tab key cannot land on a control
    // the user does not see.
    QVERIFY(radio->isHidden());
    QCOMPARE(radio->focusPolicy(), Qt::NoFocus);
    // The trim row starts at 0; it becomes -1 once Trim is used with no row selected, as
    // trimWithoutASelectedRow checks.
    QCOMPARE(d.TrimRow(), 0);
    QCOMPARE(d.ContactLabel()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(d.ContactLabel()->font().underline());
  }

  void everyControlHasAnAccessibleName() {
    MainWindow d(m_fake.Parts());
    ui::TrimDialog trim({}, &d);
    ui::AboutBox about(&d);
    // The progress dialog has no window until Create is called, and check needs one to look
    // through.
    d.Progress().Create(&d);
    // A failed QVERIFY2 in here leaves only the lambda: the failure is recorded, and the windows
    // after it are still checked.
    auto check = [](QWidget* window) {
      // Direct children only, because the inner parts of a compound widget, such as a list's
      // popup, are not controls of their own.
      for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The dialogs are children of the main window too. They are skipped here, and each gets
        // its own call below.
        if (w->isWindow()) continue;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
      }
    };
    check(&d);
    check(&trim);
    check(&about);
    check(d.Progress().Window());
    QCOMPARE(d.Control(1000)->accessibleName(), QStringLiteral("添加"));
    QCOMPARE(d.Control(1016)->accessibleName(), QStringLiteral("视频质量(KBps)"));
    QCOMPARE(d.Control(1048)->toolTip(), QStringLiteral("单击添加视频文件"));
  }

  void typeChange_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("label");
    // Texts and counts follow one order of lists, so position 2 is list 1011 in both: for 3GP it
    // shows "352x288" and holds 5 entries.
    QTest::addColumn<QStringList>("selected");  // 1061 1016 1011 1012 1062 1013 1015 1014
    QTest::addColumn<QList<int>>("counts");
    QTest::newRow("3GP") << 1 << "3GP(*.3GP)"
                         << QStringList{"H.263", "120", "352x288", "保持原帧率", "AMR_NB", "6.7", "单声道", "8000"}
                         << QList<int>{1, 5, 5, 8, 1, 8, 1, 1};
    // An audio type empties the first four lists. An empty combo box has the text "" and the index
    // -1, so the expected text is "" wherever the count is 0.
    QTest::newRow("MP3: no video lists") << 5 << "MP3(*.MP3)"
                                         << QStringList{"", "", "", "", "mp3", "80", "双声道", "44100"}
                                         << QList<int>{0, 0, 0, 0, 1, 8, 2, 5};
    QTest::newRow("WMA: no video lists") << 6 << "WMA(*.WMA)"
                                         << QStringList{"", "", "", "", "wmav1", "80", "双声道", "44100"}
                                         << QList<int>{0, 0, 0, 0, 2, 8, 2, 4};
    QTest::newRow("AVI") << 9 << "AVI(*.AVI)"
                         << QStringList{"MPEG4", "512", "480x320", "保持原帧率", "MP3", "80", "双声道", "44100"}
                         << QList<int>{3, 8, 9, 8, 3, 8, 2, 5};
    QTest::newRow("MP4 H.264") << 10 << "MPGE4(*.MP4)"
                               << QStringList{"H.264", "512", "720x576", "保持原帧率", "AAC", "80", "双声道", "44100"}
                               << QList<int>{2, 8, 4, 8, 1, 8, 2, 4};
  }
  void typeChange() {
    QFETCH(int, type);
    QFETCH(QString, label);
    QFETCH(QStringList, selected);
    QFETCH(QList<int>, counts);
    MainWindow d(m_fake.Parts());
    // Three file rows, 1 to 3, all start with another type's label, so the test sees whether the
    // change rewrites every row and not just one.
    d.Grid()->SetRowCount(4);
    for (int r = 1; r < 4; ++r) d.Grid()->SetItemText(r, 3, QStringLiteral("MP4(*.MP4)"));
    // An earlier pick in a list is replaced by the type's default.
    List(d, 1013)->setCurrentIndex(0);

    PickType(d, type);
    for (int l = 0; l < kListCount; ++l) {
      QComboBox* c = List(d, kParamListControlIds[l]);
      QCOMPARE(c->count(), counts[l]);
      QCOMPARE(c->currentText(), selected[l]);
      if (counts[l] == 0) QCOMPARE(c->currentIndex(), -1);
    }
    for (int r = 1; r < 4; ++r) QCOMPARE(d.Grid()->GetItemText(r, 3), label);
    // The header of the same column must survive: relabelling starts at row 1.
    QCOMPARE(d.Grid()->GetItemText(0, 3), QStringLiteral("输出格式"));
  }

  // Type 5 empties the video lists, so the later change to type 2 has to fill them from nothing
  // and select its defaults again.
  void videoListsComeBackAfterAnAudioType() {
    MainWindow d(m_fake.Parts());
    PickType(d, 5);
    QCOMPARE(List(d, 1011)->count(), 0);
    PickType(d, 2);
    QCOMPARE(List(d, 1061)->currentText(), QStringLiteral("FLV"));
    QCOMPARE(List(d, 1011)->currentText(), QStringLiteral("480x320"));
    QCOMPARE(Entries(List(d, 1014)), (QStringList{"44100", "22050"}));
  }

  void selectingATypeInCodeDoesNotRunTheTypeChange() {
    MainWindow d(m_fake.Parts());
    // Type 5 would leave list 1061 empty. It still shows "mpeg4" from type 0, because only
    // activated runs the change; PickType depends on this difference.
    List(d, 1059)->setCurrentIndex(5);
    QCOMPARE(List(d, 1061)->currentText(), QStringLiteral("mpeg4"));
  }

  void browse_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("shown");
    // A picked folder gets one closing slash: "/media/video" becomes "/media/video/". The root
    // already ends in one and must not become "//". An empty pick stands for a cancelled dialog
    // and leaves the typed text alone.
    QTest::newRow("separator added") << "/typed" << "/media/video" << "/media/video/";
    QTest::newRow("root stays as it is") << "/typed" << "/" << "/";
    QTest::newRow("cancelled: typed text kept") << "/typed/by hand" << "" << "/typed/by hand";
  }
  void browse() {
    QFETCH(QString, typed);
    QFETCH(QString, picked);
    MainWindow d(m_fake.Parts());
    d.OutputDirEdit()->setText(typed);
    // The answer has to be in place before the click, since click() runs the whole command before
    // it returns.
    m_fake.nextFolder = picked;
    qobject_cast<QAbstractButton*>(d.Control(1005))->click();
    // QTEST compares with the "shown" column of the current data row, which is why that column is
    // not fetched above.
    QTEST(d.OutputDirEdit()->text(), "shown");
    QCOMPARE(m_fake.lastFolderTitle,
             QStringLiteral("Please   select   the   path   to   create   the   file:"));
  }

  void aboutFromBothIconsAndTheWindowMenu() {
    MainWindow d(m_fake.Parts());
    d.show();
    const std::function<void()> routes[] = {
        [&] { QTest::mouseClick(d.Control(1052), Qt::LeftButton); },
        [&] { QTest::mouseClick(d.Control(1054), Qt::LeftButton); },
        [&] { d.OnSysCommand(16); },
    };
    for (const auto& route : routes) {
      // Starts empty, so a route that opens no box fails the caption check below.
      QString caption;
      // The first function runs while the box opened by the route is modal. It has to close the
      // box through its control 1, or the route would not return.
      test::WhileModal(
          [&](QWidget* w) {
            QVERIFY(qobject_cast<ui::AboutBox*>(w));
            caption = w->windowTitle();
            qobject_cast<QAbstractButton*>(static_cast<ui::AboutBox*>(w)->Control(1))->click();
          },
          route);
      QCOMPARE(caption, QStringLiteral("关于Tovanta"));
    }
  }

  void exitIconEndsTheWindow() {
    MainWindow d(m_fake.Parts());
    // Queued before DoModal, which blocks until the window ends. The zero timer fires once that
    // loop is running, and the click is then what ends it.
    QTimer::singleShot(0, [&] { QTest::mouseClick(d.Control(1051), Qt::LeftButton); });
    d.DoModal();
    QVERIFY(!d.isVisible());
  }

  void convertRefusesAnEmptyList() {
    MainWindow d(m_fake.Parts());
    m_fake.messages.clear();
    qobject_cast<QAbstractButton*>(d.Control(1004))->click();
    // The icon and the button run the same command, so the message is expected twice, once for
    // each.
    QTest::mouseClick(d.Control(1053), Qt::LeftButton);
    QCOMPARE(m_fake.messages, (QStringList{"请先添加视频文件!!", "请先添加视频文件!!"}));
    // The refusal comes before any work starts: no progress window is made and timer 1 is not
    // running.
    QVERIFY(!d.Progress().HasWindow());
    QVERIFY(!d.IsTimerRunning(1));
  }

  // Enter anywhere in the window runs no command: no button is a default one, so the
  // first push button (Delete) no longer takes it.
  void enterDeletesNothing_data() {
    // The control that has the focus when Enter is pressed, since each kind of widget treats that
    // key in its own way.
    QTest::addColumn<int>("focus");
    QTest::newRow("output folder box") << 1003;
    QTest::newRow("conversion type list") << 1059;
    QTest::newRow("parameter list") << 1016;
    QTest::newRow("file list") << 1017;
  }
  void enterDeletesNothing() {
    QFETCH(int, focus);
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.Grid()->SetRowCount(3);
    const QStringList trimmed{"/clips/a.mp4", "00:00:05", "00:00:09", "MP4(*.MP4)", "准备", "12"};
    for (int c = 0; c < 6; ++c) d.Grid()->SetItemText(1, c, trimmed[c]);
    d.Grid()->SetItemText(2, 0, "/clips/b.mp4");
    d.Grid()->SetFocusCell(1, 1);
    // Row 1 is selected so that a Delete set off by Enter would have something to remove and the
    // row count would show it.
    d.Grid()->SetSelectedRange(1, 0, 1, 5, true);
    d.OutputDirEdit()->setText("/typed/folder");
    QSignalSpy accepted(d.OutputDirEdit(), &QLineEdit::returnPressed);
    m_fake.messages.clear();
    m_fake.nextFiles.reset();
    // The fake's count runs on across tests, so the check below compares with this value and not
    // with 0.
    const int picks = m_fake.pickerRuns;

    QWidget* target = d.Control(focus);
    target->setFocus();
    QVERIFY(target->hasFocus());
    test::WithoutModal([&] {
      QTest::keyClick(target, Qt::Key_Return);
      // The keypad's Enter is a key code of its own in Qt, so both keys are tried.
      QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    });

    QCOMPARE(d.Grid()->GetRowCount(), 3);
    for (int c = 0; c < 6; ++c) QCOMPARE(d.Grid()->GetItemText(1, c), trimmed[c]);
    QCOMPARE(d.Grid()->GetItemText(2, 0), QStringLiteral("/clips/b.mp4"));
    QCOMPARE(d.OutputDirEdit()->text(), QStringLiteral("/typed/folder"));
    // One returnPressed for each of the two keys when the folder box has the focus, none when
    // another control has it.
    QCOMPARE(accepted.size(), focus == 1003 ? 2 : 0);  // the box only takes its text
    QVERIFY(m_fake.messages.isEmpty());
    QCOMPARE(m_fake.pickerRuns, picks);
    QVERIFY(d.isVisible());
    QVERIFY(!d.Progress().HasWindow());
    for (QPushButton* b : d.findChildren<QPushButton*>()) {
      QVERIFY2(!b->isDefault(), qPrintable(b->text()));
      // An auto-default button in a Qt dialog becomes the default one when it gets the focus, so
      // isDefault alone would not rule out that Enter clicks it later.
      QVERIFY2(!b->autoDefault(), qPrintable(b->text()));
    }
  }

  // Tab and Shift+Tab go round the window as it reads, the list included once; from
  // a list with rows and a focus cell the first Tab already leaves it.
  void tabOrderFollowsTheLayout() {
    MainWindow d(m_fake.Parts());
    d.show();
    // Keyboard focus moves only in an active window, so being exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.Grid()->SetRowCount(4);
    d.Grid()->SetFocusCell(2, 1);
    const QList<int> order{1017, 1000, 1002, 1001, 1003, 1073, 1005, 1059, 1016, 1011,
                           1012, 1061, 1013, 1015, 1014, 1062, 1071, 1004, 1072};
    auto idOf = [&d](QWidget* w) {
      for (const auto& b : d.Controls().All())
        if (b.widget == w) return b.tpl->id;
      // No control has this id, so focus on a widget outside the table shows up as a mismatch in
      // the visited list.
      return -2;
    };
    for (const Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
      d.Grid()->setFocus(Qt::TabFocusReason);
      QTRY_VERIFY(d.Grid()->hasFocus());
      QList<int> visited{1017};
      // 19 controls need 19 presses to come round, so visited ends with 20 ids, the first and the
      // last both 1017.
      for (int i = 1; i < order.size() + 1; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, mods);
        visited << idOf(QApplication::focusWidget());
      }
      QList<int> expected = order;
      // Backwards, the round still starts at the grid. Only the rest is reversed: 1017, 1072, 1004
      // and so on to 1000, then 1017 again.
      if (mods & Qt::ShiftModifier) std::reverse(expected.begin() + 1, expected.end());
      expected << 1017;  // round again
      QCOMPARE(visited, expected);
      QCOMPARE(d.Grid()->GetFocusCell().row, 2);  // the list's own cell stays
    }
    // Ctrl+Tab and Ctrl+Shift+Tab leave the list too.
    d.Grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.Grid(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(idOf(QApplication::focusWidget()), 1000);
    d.Grid()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d.Grid(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(idOf(QApplication::focusWidget()), 1072);
  }

  // The buttons' key letters can be typed on any keyboard, once each per window; Alt+D
  // deletes, Alt+T trims, Alt+B browses, Alt+C converts.
  void keyLettersOfTheButtons() {
    MainWindow d(m_fake.Parts());
    ui::TrimDialog trim({}, &d);
    ui::AboutBox about(&d);
    d.Progress().Create(&d);
    const QList<QWidget*> windows{&d, &trim, &about, d.Progress().Window()};
    for (QWidget* w : windows) {
      const QStringList faults = test::MnemonicFaults(w);
      QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }
    // Create was needed only for the letter check; the main window has to be the active one for
    // the key presses below.
    d.Progress().Window()->hide();
    const std::pair<int, QString> expected[] = {
        {1000, "添加(&A)"}, {1002, "删除(&D)"}, {1001, "裁剪(&T)"}, {1005, "浏览(&B)"}};
    for (const auto& [id, text] : expected)
      QCOMPARE(qobject_cast<QAbstractButton*>(d.Control(id))->text(), text);
    // This button is left out of the texts above because its key is read from the shortcut
    // property.
    QCOMPARE(qobject_cast<QAbstractButton*>(d.Control(1004))->shortcut(), QKeySequence(QStringLiteral("Alt+C")));
    QCOMPARE(d.Control(1002)->accessibleName(), QStringLiteral("删除"));  // said without its letter

    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    d.Grid()->SetRowCount(3);
    d.Grid()->SetItemText(1, 0, "/clips/a.mp4");
    d.Grid()->SetItemText(2, 0, "/clips/b.mp4");
    d.Grid()->SetFocusCell(1, 1);
    d.Grid()->setFocus();
    QTest::keyClick(&d, Qt::Key_D, Qt::AltModifier);  // the button clicks as if pressed
    // The click comes after the key event has returned, so the count is polled. Two file rows and
    // the header make 3; with row 1 deleted, b.mp4 moves up into its place.
    QTRY_COMPARE(d.Grid()->GetRowCount(), 2);
    QCOMPARE(d.Grid()->GetItemText(1, 0), QStringLiteral("/clips/b.mp4"));
    m_fake.nextFolder = "/picked/folder";
    QTest::keyClick(&d, Qt::Key_B, Qt::AltModifier);
    QTRY_COMPARE(d.OutputDirEdit()->text(), QStringLiteral("/picked/folder/"));
  }

  // Each list and the folder box is labelled by its caption (the caption's buddy), so a
  // screen reader says "视频质量(KBps)", not only the entry; the list is 文件列表.
  void captionsLabelTheirBoxes() {
    MainWindow d(m_fake.Parts());
    int labelled = 0;
    for (QWidget* box : d.findChildren<QWidget*>()) {
      if (!qobject_cast<QComboBox*>(box) && !qobject_cast<QLineEdit*>(box)) continue;
      // A compound box can hold a line edit of its own, which has no caption and would fail the
      // check.
      if (box->parentWidget() != &d) continue;  // a list's own parts
      QLabel* caption = nullptr;
      for (QLabel* l : d.findChildren<QLabel*>())
        if (l->buddy() == box) caption = l;
      QVERIFY2(caption, qPrintable(box->objectName()));
      QCOMPARE(box->accessibleName(), caption->text());
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
      QVERIFY(a);
      // Qt derives this relation from the buddy link. It is asked for through the accessibility
      // interface because that is where a screen reader gets it.
      const auto labels = a->relations(QAccessible::Label);
      QVERIFY2(!labels.isEmpty(), qPrintable(box->objectName()));
      QCOMPARE(labels.first().first->text(QAccessible::Name), caption->text());
      ++labelled;
    }
    // Guards the loop itself: if the filters above skipped a box, the other checks would still
    // pass.
    QCOMPARE(labelled, 13);  // the 12 lists and the output folder
    QCOMPARE(d.Grid()->accessibleName(), QStringLiteral("文件列表"));
  }

  // Every control the keyboard reaches looks different while it has the focus, in
  // Qt's own style and in the program's.
  void keyboardFocusIsVisible_data() {
    QTest::addColumn<bool>("skin");
    QTest::newRow("Qt's style") << false;
    QTest::newRow("the program's style") << true;
  }
  void keyboardFocusIsVisible() {
    QFETCH(bool, skin);
    if (skin) ui::Skin::Init(QString());
    // The style belongs to the whole application. The guard puts Fusion back even when a failed
    // check returns early, so the next tests do not run in the skin.
    auto restore = qScopeGuard([] { QApplication::setStyle(QStringLiteral("Fusion")); });
    MainWindow d(m_fake.Parts());  // an empty list: no row shows where the focus is
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Each control's look without the focus. The pictures have to be taken before the first Tab,
    // as there would be nothing to compare with afterwards.
    QMap<QWidget*, QImage> without;
    for (const auto& b : d.Controls().All())
      if (b.widget->isVisible() && (b.widget->focusPolicy() & Qt::TabFocus)) without[b.widget] = b.widget->grab().toImage();
    // Keeps the test from passing with hardly anything to compare, as it would if most controls
    // were hidden.
    QVERIFY(without.size() >= 18);
    // Round the window with Tab, as a keyboard user goes.
    QStringList unseen, visited;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int i = 0; i < without.size(); ++i) {
      QWidget* w = QApplication::focusWidget();
      // Checked first because operator[] on the map would add an empty picture for an unknown
      // widget, and that would count as a visible change.
      QVERIFY(without.contains(w));
      visited << w->objectName();
      // Collected instead of failing at once, so that one run names every control whose focus
      // cannot be seen.
      if (w->grab().toImage() == without[w]) unseen << w->objectName();
      QTest::keyClick(w, Qt::Key_Tab);
    }
    visited.removeDuplicates();
    // There are as many steps as controls, so an equal number of different names means that the
    // round reached each one once.
    QCOMPARE(visited.size(), without.size());
    QVERIFY2(unseen.isEmpty(), qPrintable(unseen.join(", ")));
  }

  void trimWithoutASelectedRow() {
    MainWindow d(m_fake.Parts());
    // One file row but no selection: the refusal depends on the selected row, not on whether the
    // list has files.
    d.Grid()->SetRowCount(2);
    m_fake.messages.clear();
    qobject_cast<QAbstractButton*>(d.Control(1001))->click();
    QCOMPARE(m_fake.messages, QStringList{"请先选中要裁剪的视频文件!"});
    QCOMPARE(d.TrimRow(), -1);
  }

  void pickerFilterInQtForm() {
    MainWindow d(m_fake.Parts());
    // With no files set the picker acts as cancelled, yet it still records the filter it was
    // given.
    m_fake.nextFiles.reset();
    qobject_cast<QAbstractButton*>(d.Control(1000))->click();
    QCOMPARE(m_fake.pickerRuns, 1);
    QCOMPARE(d.Grid()->GetRowCount(), 1);  // cancelled: nothing changes
    const QStringList filters = m_fake.lastFilter.split(";;");
    QCOMPARE(filters.size(), 11);
    // Every kind the program converts, songs too, under the one text.
    QVERIFY(filters[0].startsWith("All media files (*.flv *.swf *.mov "));
    QVERIFY(filters[0].endsWith(")"));
    // "All media files (" is 17 characters long. Starting there and taking 18 fewer than the whole
    // also drops the closing bracket, which leaves the patterns separated by spaces.
    const QStringList all = filters[0].mid(17, filters[0].size() - 18).split(u' ');
    const QStringList expected =
        QStringLiteral("flv swf mov qt avi mpg mpeg mod m2t vob dat mkv mp4 m4v 3gp 3g2 3gpp asf wmv wm "
                       "webm ts mts m2ts ogv mp3 wav flac m4a aac ogg opus wma amr ac3")
            .split(u' ');
    // The expected endings are all different, so equal sizes plus every one found means the same
    // set, in any order.
    QCOMPARE(all.size(), expected.size());
    for (const QString& ext : expected) QVERIFY2(all.contains("*." + ext), qPrintable(ext));
    QCOMPARE(filters[1], QStringLiteral("Flash files (*.swf *.flv)"));
    QCOMPARE(filters[2], QStringLiteral("QuickTime files (*.qt *.mov)"));
    QCOMPARE(filters[10], QStringLiteral("All files (*)"));
  }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
