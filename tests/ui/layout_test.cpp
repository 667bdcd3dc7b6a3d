// The windows' sizes and places at the scale the run is started with (QT_SCALE_FACTOR):
// the main window grows with its file list and keeps its size and columns between
// runs, the preview host fills its frame and tells SDL its device size, no list entry or text is cut,
// and changing texts reach assistive tools.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include "engine/job_record.h"
#include "engine/preview.h"
#include "profiles/catalogue.h"
#include "ui/windows/about_box.h"
#include "ui/windows/main_window.h"
#include "ui/windows/progress_dialog.h"
#include "ui/windows/trim_dialog.h"
#include "ui/widgets/range_slider.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {

QAccessibleInterface* Accessible(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

}  // namespace

class LayoutTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_home;
  test::FakePlatform m_fake;

  static qreal ScaleOfRun() {
    bool ok = false;
    const qreal f = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    return ok && f > 0 ? f : 1.0;
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    qunsetenv("XDG_VIDEOS_DIR");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_home.filePath("config"));
  }

  // Every case starts without a remembered size or columns.
  void init() {
    QSettings settings(QStringLiteral("Tovanta"), QStringLiteral("tovanta"));
    settings.remove(QStringLiteral("mainWindow"));
  }

  void windowOpensAtTheDesignSizeAndGrowsWithItsList() {
    MainWindow d(m_fake.Parts());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), ScaleOfRun());
    const QSize design = d.Controls().DesignSize();
    QCOMPARE(design, QSize(719, 467));  // logical pixels: the same at every scale
    QCOMPARE(d.size(), design);
    QCOMPARE(d.minimumSize(), design);
    QVERIFY(d.maximumSize().width() > design.width() && d.maximumSize().height() > design.height());

    // Where each control goes when the window grows by 300 x 200: with the right edge,
    // the bottom edge, both, or nowhere.
    const std::pair<int, QPoint> moves[] = {
        {1000, {300, 0}},   {1002, {300, 0}},   {1001, {300, 0}},   {1051, {300, 0}},  // right of the list
        {1005, {300, 200}}, {1004, {300, 200}},                                      // below and right
        {1003, {0, 200}},   {1059, {0, 200}},   {1012, {0, 200}},   {1028, {0, 200}},  // below
        {1026, {0, 200}},   {1048, {0, 0}},     {1053, {0, 0}},                        // above: stays
    };
    std::map<int, QRect> before;
    for (const auto& [id, move] : moves) before[id] = d.Control(id)->geometry();
    const QRect grid = d.Grid()->geometry();
    QList<int> columns;
    for (int c = 0; c < 5; ++c) columns << d.Grid()->columnWidth(c);

    d.resize(design + QSize(300, 200));
    QCOMPARE(d.size(), design + QSize(300, 200));
    QCOMPARE(d.Grid()->geometry(), QRect(grid.topLeft(), grid.size() + QSize(300, 200)));
    QCOMPARE(d.Grid()->columnWidth(0), columns[0] + 300);
    for (int c = 1; c < 5; ++c) QCOMPARE(d.Grid()->columnWidth(c), columns[c]);
    for (const auto& [id, move] : moves)
      QVERIFY2(d.Control(id)->geometry() == before[id].translated(move), qPrintable(QString::number(id)));

    // Back to the design size: everything where it was; it goes no smaller.
    d.resize(design);
    QCOMPARE(d.Grid()->geometry(), grid);
    QCOMPARE(d.Grid()->columnWidth(0), columns[0]);
    for (const auto& [id, move] : moves) QCOMPARE(d.Control(id)->geometry(), before[id]);
    d.resize(design - QSize(100, 100));
    QCOMPARE(d.size(), design);
  }

  void sizeAndColumnsSurviveARestart() {
    const QSize design = MainWindow(m_fake.Parts()).Controls().DesignSize();
    const QSize grown = design + QSize(41, 33);  // within the offscreen screen
    const QList<int> widths{260, 90, 100, 110, 70};
    QSize designGrid;
    {
      MainWindow first(m_fake.Parts());
      designGrid = first.Grid()->size();
      first.show();
      QVERIFY(QTest::qWaitForWindowExposed(&first));
      first.resize(grown);
      for (int c = 0; c < 5; ++c) first.Grid()->SetColumnWidth(c, widths[c]);
    }
    MainWindow second(m_fake.Parts());
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    QCOMPARE(second.size(), grown);
    QCOMPARE(second.Grid()->size(), designGrid + QSize(41, 33));
    for (int c = 0; c < 5; ++c) QCOMPARE(second.Grid()->columnWidth(c), widths[c]);
    QVERIFY(second.Grid()->isColumnHidden(5));
    // The remembered state is under the window's own keys.
    QSettings settings(QStringLiteral("Tovanta"), QStringLiteral("tovanta"));
    QVERIFY(settings.contains(QStringLiteral("mainWindow/geometry")));
    QCOMPARE(settings.value(QStringLiteral("mainWindow/columns")).toList().size(), 5);
  }

  // A window closed maximised opens maximised with the columns it had: the path column
  // fits the list however often it restarts (it grew by the list's gain at each start).
  void maximisedRestartsKeepTheColumns() {
    if (QGuiApplication::primaryScreen()->availableSize().width() <= MainWindow(m_fake.Parts()).Controls().DesignSize().width())
      QSKIP("the screen is no wider than the window's design size");
    init();
    int designPath = 0, maximisedList = 0, gained = 0;
    QList<int> paths;
    for (int start = 0; start < 4; ++start) {
      MainWindow d(m_fake.Parts());
      if (start == 0) designPath = d.Grid()->columnWidth(0);
      d.show();
      if (start == 0) d.setWindowState(Qt::WindowMaximized);
      QVERIFY(QTest::qWaitForWindowExposed(&d));
      QTRY_VERIFY(d.isMaximized());
      QTRY_VERIFY(d.width() > d.Controls().DesignSize().width());
      if (start == 0) {
        maximisedList = d.Grid()->width();
        gained = d.width() - d.Controls().DesignSize().width();
      }
      QCOMPARE(d.Grid()->width(), maximisedList);
      paths << d.Grid()->columnWidth(0);
    }
    QVERIFY(gained > 0);
    QCOMPARE(paths, QList<int>(4, designPath + gained));
  }

  void dialogsKeepTheirFixedSizes() {
    MainWindow d(m_fake.Parts());
    ui::TrimDialog trim({}, &d);
    ui::AboutBox about(&d);
    d.Progress().Create(&d);
    for (QWidget* w : std::initializer_list<QWidget*>{&trim, &about, d.Progress().Window()})
      QVERIFY2(w->minimumSize() == w->maximumSize() && w->size() == w->minimumSize(), w->metaObject()->className());
  }

  void previewDeviceSize_data() {
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QSize>("device");
    QTest::newRow("1") << 1.0 << QSize(160, 120);
    QTest::newRow("1.25") << 1.25 << QSize(200, 150);
    QTest::newRow("1.5") << 1.5 << QSize(240, 180);
    QTest::newRow("1.75: rounded as Qt rounds") << 1.75 << QSize(280, 210);
    QTest::newRow("2") << 2.0 << QSize(320, 240);
    QTest::newRow("3") << 3.0 << QSize(480, 360);
    QTest::newRow("none given: 1") << 0.0 << QSize(160, 120);
  }
  void previewDeviceSize() {
    QFETCH(qreal, dpr);
    QFETCH(QSize, device);
    QCOMPARE(ui::PreviewHost::DeviceSize(QSize(kPreviewWidth, kPreviewHeight), dpr), device);
  }

  // The host in the dialog at this run's scale (also run at 1.25 and 1.5): it fills the
  // frame's inner area, whose device pixels are whole and are the size the job gives
  // SDL; the frame stays clear of the stop-preview box.
  void previewHostInItsFrame() {
    MainWindow d(m_fake.Parts());
    TheProcessJob().m_nPreviewWidth = TheProcessJob().m_nPreviewHeight = -1;
    d.Progress().Create(&d);
    ui::PreviewHost* host = d.Progress().Preview();
    QVERIFY(host);
    // A native window for SDL on X11 only; elsewhere the host paints the pictures.
    const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
    QCOMPARE(host->IsNative(), x11);
    QCOMPARE(host->windowHandle() != nullptr, x11);
    const qreal dpr = x11 ? host->windowHandle()->devicePixelRatio() : host->devicePixelRatioF();
    QCOMPARE(dpr, ScaleOfRun());
    auto* frame = qobject_cast<QGroupBox*>(d.Progress().Control(1065));
    QCOMPARE(host->parentWidget(), frame);
    const QRect inner = frame->rect().adjusted(2, 2, -2, -2);
    QCOMPARE(host->geometry(), inner);
    QCOMPARE(inner.size(), QSize(kPreviewWidth, kPreviewHeight));
    // Whole device pixels: Qt's rounding adds no stray edge.
    const QSizeF innerDevice = QSizeF(inner.size()) * dpr;
    QCOMPARE(innerDevice, QSizeF(innerDevice.toSize()));
    QCOMPARE(QSizeF(host->size()) * dpr, innerDevice);
    QCOMPARE(QSize(TheProcessJob().m_nPreviewWidth, TheProcessJob().m_nPreviewHeight), innerDevice.toSize());
    QVERIFY(frame->geometry().bottom() < d.Progress().Control(1066)->geometry().top());
  }

  // The running files' lines, for as many files as run at once: inside the window, apart
  // from one another and from every other control and the notice's place, Stop below
  // them at the design's distance from the bottom edge, the window still of fixed size;
  // a long name is cut in the middle to fit, its percentage kept.
  void fileLinesFitTheWindow_data() {
    QTest::addColumn<int>("count");
    for (int n : {1, 2, 4, 5, 8, 16, 30}) QTest::newRow(qPrintable(QString::number(n))) << n;
  }
  void fileLinesFitTheWindow() {
    QFETCH(int, count);
    MainWindow d(m_fake.Parts());
    ui::ProgressDialog& p = d.Progress();
    p.Create(&d);
    QWidget* window = p.Window();
    const QSize design = window->size();
    const int stopMargin = design.height() - p.Control(ctl::kStop)->geometry().bottom();
    p.SetFileLines(count);
    QCOMPARE(p.FileLineCount(), count >= 2 ? count : 0);
    QVERIFY(window->minimumSize() == window->maximumSize() && window->size() == window->minimumSize());
    QCOMPARE(window->width(), design.width());
    if (count < 2) QCOMPARE(window->size(), design);
    QCOMPARE(window->height() - p.Control(ctl::kStop)->geometry().bottom(), stopMargin);

    const QString longName = QStringLiteral("a_very_long_file_name_from_a_camera_%1_2024-07-01_18-22-10.mp4");
    ui::ProgressView view;
    view.totalLine = QStringLiteral("x");
    for (int i = 0; i < count; ++i) view.runningLines << longName.arg(i) + QStringLiteral(": %1%").arg(i);
    p.ShowProgress(view);
    QCOMPARE(p.ShownRunningLines(), count >= 2 ? view.runningLines : QStringList());

    QList<QPair<QString, QRect>> places{{"notice", p.NoticeArea()}};
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isHidden()) continue;
      QVERIFY2(window->rect().contains(w->geometry()), qPrintable(w->accessibleName()));
      places.append({w->accessibleName() + "/" + w->accessibleDescription(), w->geometry()});
      if (auto* line = qobject_cast<QLabel*>(w); line && p.ShownRunningLines().contains(line->accessibleName())) {
        QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width(),
                 qPrintable(line->text()));
        QVERIFY2(line->text().endsWith(line->accessibleName().section(u' ', -1)), qPrintable(line->text()));
      }
    }
    for (int i = 0; i < places.size(); ++i)
      for (int j = i + 1; j < places.size(); ++j)
        QVERIFY2(!places[i].second.intersects(places[j].second),
                 qPrintable(places[i].first + " over " + places[j].first));
  }

  // Every entry of every type's lists fits its list's text field.
  void noListEntryIsCut() {
    MainWindow d(m_fake.Parts());
    auto* types = qobject_cast<QComboBox*>(d.Control(1059));
    QStringList cut;
    auto check = [&](QComboBox* c) {
      for (int i = 0; i < c->count(); ++i)
        if (c->fontMetrics().horizontalAdvance(c->itemText(i)) > test::TextRoom(c)) cut << c->itemText(i);
    };
    check(types);
    check(qobject_cast<QComboBox*>(d.Control(ctl::kIfOutputExists)));
    for (int t = -1; t < types->count(); ++t) {
      if (t >= 0) {
        types->setCurrentIndex(t);
        emit types->activated(t);
      }
      for (int l = 0; l < kListCount; ++l) check(d.ListOf(static_cast<ParamList>(l)));
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
    // The lists stay clear of the captions to their right.
    QVERIFY(d.Control(1012)->geometry().right() < d.Control(1061)->geometry().left());
  }

  // The texts of every window fit their controls; the about box's lines are centred.
  void noTextIsCut() {
    MainWindow d(m_fake.Parts());
    ui::TrimDialog trim({}, &d);
    ui::AboutBox about(&d);
    d.Progress().Create(&d);
    QStringList cut;
    for (QWidget* window : std::initializer_list<QWidget*>{&d, &trim, &about,
                            d.Progress().Window()}) {
      for (QLabel* l : window->findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width())
          cut << l->text();
      for (QCheckBox* b : window->findChildren<QCheckBox*>())
        if (b->isVisibleTo(window) && b->sizeHint().width() > b->width()) cut << b->text();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));

    QGroupBox* frame = about.findChild<QGroupBox*>();
    const QList<QLabel*> lines = about.findChildren<QLabel*>();
    QCOMPARE(lines.size(), 3);
    for (QLabel* l : lines) {
      QVERIFY(l->alignment() & Qt::AlignHCenter);
      QVERIFY2(qAbs(l->geometry().center().x() - frame->geometry().center().x()) <= 1, qPrintable(l->text()));
    }
  }

  // Texts that change carry the current text as their accessible name and keep what
  // they are as the description.
  void changingTextsReachAssistiveTools() {
    const QString clip = test::MakeAvClip(QDir(m_home.path()), "clip.mp4", 2);
    QVERIFY(!clip.isEmpty());
    MainWindow d(m_fake.Parts());
    d.show();
    // The file information lines after a file is added.
    QWidget* info = d.Control(1026);
    const QString startText = qobject_cast<QLabel*>(info)->text();
    m_fake.nextFiles = QStringList{clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    for (int id : {1026, 1027}) {
      auto* line = qobject_cast<QLabel*>(d.Control(id));
      QCOMPARE(Accessible(line)->text(QAccessible::Name), line->text());
    }
    QVERIFY(Accessible(info)->text(QAccessible::Name) != startText);

    // The trim times after a handle moves.
    ui::TrimDialog trim({clip, "00:00:00", "00:00:10", "10"}, &d);
    trim.show();
    trim.Slider()->SetRange(3, 8);
    trim.OnRangeChanged(0, 0);
    QAccessibleInterface* length = Accessible(trim.Control(1025));
    QCOMPARE(length->text(QAccessible::Name), QStringLiteral("00:00:05"));
    QVERIFY(!length->text(QAccessible::Description).isEmpty());
    // The start and end boxes are named by their captions and hold the times as values.
    const std::pair<int, QString> boxes[] = {{1023, "00:00:03"}, {1024, "00:00:08"}};
    for (const auto& [id, text] : boxes) {
      QAccessibleInterface* a = Accessible(trim.Control(id));
      QCOMPARE(a->text(QAccessible::Value), text);
      QCOMPARE(a->text(QAccessible::Name), id == 1023 ? QStringLiteral("开始时间点") : QStringLiteral("结束时间点"));
    }
    trim.close();

    // The progress lines and bars during a monitor tick.
    d.OutputDirEdit()->setText(QDir(m_home.path()).filePath("out"));
    bool checked = false;
    test::WhileModal(
        [&](QWidget*) {
          ui::ProgressDialog& p = d.Progress();
          d.OnTimer(MainWindow::kMonitorTimer);
          if (!p.HasWindow()) return;  // the job was already over
          for (int id : {ctl::kFileLine, ctl::kTotalLine}) {
            auto* line = qobject_cast<ui::Label*>(p.Control(id));
            QVERIFY(line);
            QCOMPARE(Accessible(line)->text(QAccessible::Name), line->text());
            QVERIFY(!Accessible(line)->text(QAccessible::Description).isEmpty());
          }
          QVERIFY(p.ShownTotalLine() != QStringLiteral("Converting..."));
          for (int id : {ctl::kFileBar, ctl::kTotalBar}) {
            auto* bar = qobject_cast<QProgressBar*>(p.Control(id));
            QVERIFY(bar);
            QAccessibleValueInterface* value = Accessible(bar)->valueInterface();
            QVERIFY(value);
            QCOMPARE(value->currentValue().toInt(), bar->value());
          }
          checked = true;
          p.OnStop();
        },
        [&] { test::Convert(d); });
    QVERIFY(checked);
  }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
