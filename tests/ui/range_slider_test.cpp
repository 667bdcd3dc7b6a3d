// The two-handle slider on its own: ordering, bringing handles into range, and a
// RANGE_CHANGED report for every move, its own corrections included.
#include <QSignalSpy>
#include <QtTest>

#include "ui/widgets/range_slider.h"

using tovanta::ui::RangeSlider;

// Lets a QVariant carry the expected report codes, which the "reports" column and its QFETCH rely
// on.
Q_DECLARE_METATYPE(QList<int>)

class RangeSliderTest : public QObject {
  Q_OBJECT

  static QList<int> Moves(const QSignalSpy& spy) {
    QList<int> moved;
    for (const auto& args : spy) {
      moved << args[0].toInt();
      // -99 is in no expected list, so a nonzero second argument fails the caller's comparison
      // instead of slipping through.
      if (args[1].toInt() != 0) return {-99};  // the second parameter is always 0
    }
    return moved;
  }

 private slots:
  // Each row gives a range and a pair of handle positions, then what the slider must hold after
  // them. The reports use 0 for the left handle, 1 for the right and 2 for both, and list only
  // what the slider corrected: positions that already fit are taken without a report.
  void setOperations_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("expectMin");
    QTest::addColumn<double>("expectMax");
    QTest::addColumn<double>("expectLeft");
    QTest::addColumn<double>("expectRight");
    QTest::addColumn<QList<int>>("reports");
    QTest::newRow("inside: no report") << 0.0 << 100.0 << 20.5 << 80.0 << 0.0 << 100.0 << 20.5 << 80.0 << QList<int>{};
    QTest::newRow("min and max put in order") << 100.0 << 0.0 << 20.0 << 80.0 << 0.0 << 100.0 << 20.0 << 80.0
                                              << QList<int>{};
    QTest::newRow("left below min") << 0.0 << 100.0 << -5.0 << 50.0 << 0.0 << 100.0 << 0.0 << 50.0 << QList<int>{0};
    QTest::newRow("right above max") << 0.0 << 125.0 << 30.0 << 200.0 << 0.0 << 125.0 << 30.0 << 125.0
                                     << QList<int>{1};
    QTest::newRow("both outside") << 0.0 << 10.0 << -1.0 << 11.0 << 0.0 << 10.0 << 0.0 << 10.0 << QList<int>{2};
    // The left handle wins: 40 lies below the left value 60, so the right handle is brought up to
    // 60 and only it is reported.
    QTest::newRow("right left of left") << 0.0 << 100.0 << 60.0 << 40.0 << 0.0 << 100.0 << 60.0 << 60.0
                                        << QList<int>{1};
    // With minimum and maximum both 0, the right handle comes back from 5 to 0. The left is
    // already at 0, so the code is 1 and not 2.
    QTest::newRow("empty range") << 0.0 << 0.0 << 0.0 << 5.0 << 0.0 << 0.0 << 0.0 << 0.0 << QList<int>{1};
  }
  void setOperations() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, left);
    QFETCH(double, right);
    QFETCH(QList<int>, reports);
    RangeSlider s;
    // Starting from a wide range makes the next SetMinMax pull both handles in. The spy is
    // attached only after that, so it records the corrections made by SetRange alone.
    s.SetMinMax(-1000, 1000);
    s.SetRange(-1000, 1000);
    s.SetMinMax(min, max);
    QSignalSpy spy(&s, &RangeSlider::RangeChanged);
    s.SetRange(left, right);
    double a, b, l, r;
    s.GetMinMax(a, b);
    s.GetRange(l, r);
    QTEST(a, "expectMin");
    QTEST(b, "expectMax");
    QTEST(l, "expectLeft");
    QTEST(r, "expectRight");
    QCOMPARE(Moves(spy), reports);
  }

  // Lowering the maximum to 50 moves only the right handle, from 80, and gives 1. Lowering it to
  // 10 moves the left from 20 and the right from 50, and gives a single 2 rather than a 0 and a 1.
  void shrinkingTheRangeMovesTheHandles() {
    RangeSlider s;
    s.SetMinMax(0, 100);
    s.SetRange(20, 80);
    QSignalSpy spy(&s, &RangeSlider::RangeChanged);
    s.SetMinMax(0, 50);
    s.SetMinMax(0, 10);
    double l, r;
    s.GetRange(l, r);
    QCOMPARE(l, 10.0);
    QCOMPARE(r, 10.0);
    // The parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(Moves(spy), (QList<int>{1, 2}));
  }

  void userMovesAreReported() {
    RangeSlider s;
    s.resize(220, 20);
    s.SetMinMax(0, 100);
    s.SetRange(0, 100);
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    QSignalSpy spy(&s, &RangeSlider::RangeChanged);
    double l, r;

    // Drag the left handle to the middle.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(4, 10));
    // Half of the 220 pixel width stands for about 50 on the 0 to 100 scale. The check below
    // allows 40 to 60, so it does not depend on the exact handle size or margins.
    QTest::mouseMove(&s, QPoint(110, 10));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(110, 10));
    s.GetRange(l, r);
    QVERIFY2(l > 40 && l < 60, qPrintable(QString::number(l)));
    QCOMPARE(r, 100.0);
    // Checked first because last() must not be called on an empty list. Only the last code is
    // compared, as one drag may report more than once.
    QVERIFY(!spy.isEmpty());
    QCOMPARE(Moves(spy).last(), 0);

    // Drag the span between the handles: both move, the width stays.
    spy.clear();
    const double width = r - l;
    // x = 150 is between the left handle, now near 110, and the right one at the far end, so the
    // press takes hold of the span and not of a handle.
    QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(150, 10));
    QTest::mouseMove(&s, QPoint(120, 10));
    QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(120, 10));
    double l2, r2;
    s.GetRange(l2, r2);
    QVERIFY(l2 < l);
    QCOMPARE(r2 - l2, width);
    QCOMPARE(Moves(spy).last(), 2);

    // The keyboard moves the left handle, with Shift the right one.
    spy.clear();
    QTest::keyClick(&s, Qt::Key_Left);
    QTest::keyClick(&s, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(Moves(spy), (QList<int>{0, 1}));
  }

  // The keyboard moves the focused handle: a step, a page, or to the end of its room.
  // Tab into the slider focuses the left handle, the next Tab the right one, the third
  // leaves it; Shift+Tab goes the other way.
  void keysMoveTheFocusedHandle_data() {
    // Every row starts from handles at 30 and 70 with a step of 1 and a page of 10, set in the
    // test below.
    QTest::addColumn<bool>("rightHandle");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("presses");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("right");
    QTest::newRow("left: Right") << false << int(Qt::Key_Right) << 1 << 31.0 << 70.0;
    QTest::newRow("left: Left twice") << false << int(Qt::Key_Left) << 2 << 28.0 << 70.0;
    QTest::newRow("left: PageUp") << false << int(Qt::Key_PageUp) << 1 << 40.0 << 70.0;
    // 30 goes to 20, 10 and 0, and the fourth press has no room left.
    QTest::newRow("left: PageDown four times stops at the minimum") << false << int(Qt::Key_PageDown) << 4
                                                                    << 0.0 << 70.0;
    QTest::newRow("left: Home") << false << int(Qt::Key_Home) << 1 << 0.0 << 70.0;
    QTest::newRow("left: End stops at the right handle") << false << int(Qt::Key_End) << 1 << 70.0 << 70.0;
    QTest::newRow("right: Left") << true << int(Qt::Key_Left) << 1 << 30.0 << 69.0;
    QTest::newRow("right: PageUp four times stops at the maximum") << true << int(Qt::Key_PageUp) << 4 << 30.0
                                                                   << 100.0;
    QTest::newRow("right: PageDown") << true << int(Qt::Key_PageDown) << 1 << 30.0 << 60.0;
    QTest::newRow("right: Home stops at the left handle") << true << int(Qt::Key_Home) << 1 << 30.0 << 30.0;
    QTest::newRow("right: End") << true << int(Qt::Key_End) << 1 << 30.0 << 100.0;
  }
  void keysMoveTheFocusedHandle() {
    QFETCH(bool, rightHandle);
    QFETCH(int, key);
    QFETCH(int, presses);
    // Declared before its children, so they are destroyed first and leave the parent before it
    // would delete them.
    QWidget window;
    QWidget before(&window), after(&window);
    before.setFocusPolicy(Qt::StrongFocus);
    after.setFocusPolicy(Qt::StrongFocus);
    RangeSlider s(&window);
    QWidget::setTabOrder(&before, &s);
    QWidget::setTabOrder(&s, &after);
    s.SetMinMax(0, 100);
    s.SetRange(30, 70);
    s.SetKeySteps(1, 10);
    window.show();
    // Keyboard focus needs an active window, not just a visible one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before.setFocus();
    QTest::keyClick(&before, Qt::Key_Tab);
    QVERIFY(s.hasFocus());
    QCOMPARE(s.FocusedHandle(), int(RangeSlider::kLeft));
    if (rightHandle) QTest::keyClick(&s, Qt::Key_Tab);
    QVERIFY(s.hasFocus());
    QCOMPARE(s.FocusedHandle(), int(rightHandle ? RangeSlider::kRight : RangeSlider::kLeft));
    QSignalSpy spy(&s, &RangeSlider::RangeChanged);
    for (int i = 0; i < presses; ++i) QTest::keyClick(&s, Qt::Key(key));
    double l, r;
    s.GetRange(l, r);
    QTEST(l, "left");
    QTEST(r, "right");
    // Without this, the loop below would pass with no reports at all.
    QVERIFY(!spy.isEmpty());
    for (const auto& args : spy) QCOMPARE(args[0].toInt(), int(rightHandle ? RangeSlider::kRight : RangeSlider::kLeft));
    // Out the other side, and back in from there onto the right handle.
    if (!rightHandle) QTest::keyClick(&s, Qt::Key_Tab);
    // From the left handle it takes two Tabs to leave, the one above and this one; from the right
    // handle this one is enough.
    QTest::keyClick(&s, Qt::Key_Tab);
    QVERIFY(after.hasFocus());
    QTest::keyClick(&after, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(s.hasFocus());
    QCOMPARE(s.FocusedHandle(), int(RangeSlider::kRight));
  }
};

QTEST_MAIN(RangeSliderTest)
#include "range_slider_test.moc"
