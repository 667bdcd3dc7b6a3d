// The estimated output sizes in the file list: each row's tip tells its estimate for the
// row's range and the chosen type, the label beside the list the total, and both follow
// the parameters, the type and the rows.
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "profiles/catalogue.h"
#include "profiles/size_estimate.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {

// The bytes a shown size stands for ("预计输出大小: 12.3 MB" gives 12300000), -1 for none.
double ShownBytes(const QString& text) {
  static const QRegularExpression size(QStringLiteral("([0-9.]+) (KB|MB|GB)"));
  const QRegularExpressionMatch m = size.match(text);
  if (!m.hasMatch()) return -1;
  const double unit = m.captured(2) == u"KB" ? 1e3 : m.captured(2) == u"MB" ? 1e6 : 1e9;
  return m.captured(1).toDouble() * unit;
}

}  // namespace

class EstimateTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;
  QString m_long, m_short;

  QLabel* TotalLabel(MainWindow& d) {
    for (QLabel* l : d.findChildren<QLabel*>())
      if (l->accessibleName() == QStringLiteral("预计输出总大小")) return l;
    return nullptr;
  }
  QComboBox* List(MainWindow& d, int id) { return qobject_cast<QComboBox*>(d.Control(id)); }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    const QDir dir(m_dir.path());
    m_long = test::MakeAvClip(dir, "long.mp4", 6);
    m_short = test::MakeAvClip(dir, "short.mp4", 2);
    QVERIFY(!m_long.isEmpty() && !m_short.isEmpty());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
  }

  void rowsAndTotalFollowTheRangeTheTypeAndTheRows() {
    MainWindow d(m_fake.Parts());
    QLabel* total = TotalLabel(d);
    QVERIFY(total);
    QCOMPARE(total->text(), QString());
    m_fake.nextFiles = {m_long, m_short};
    d.OnAddFiles();
    test::WaitForProbes(d);
    QCOMPARE(d.Grid()->GetRowCount(), 3);

    // Each row's tip holds the estimate of its own range with the type's defaults.
    OutputSizeSettings s = OutputSizeSettingsFor(0, DefaultPositions(0));
    s.frameRate = 25.0;
    double rows = 0;
    for (int row = 1; row <= 2; ++row) {
      const QString tip = d.Grid()->GetItemTip(row, 0);
      QVERIFY2(tip.startsWith(QStringLiteral("预计输出大小: ")), qPrintable(tip));
      QCOMPARE(d.Grid()->GetItemTip(row, 3), tip);
      const double expected = double(EstimateOutputBytes(s, row == 1 ? 6.0 : 2.0));
      QVERIFY2(std::abs(ShownBytes(tip) - expected) <= 0.01 * expected, qPrintable(tip));
      rows += ShownBytes(tip);
    }
    // The total of the rows.
    QVERIFY2(total->text().startsWith(QStringLiteral("共约 ")), qPrintable(total->text()));
    const double atDefaults = ShownBytes(total->text());
    QVERIFY2(std::abs(atDefaults - rows) <= 0.01 * rows, qPrintable(total->text()));

    // A higher video rate, then a type of sound only.
    QComboBox* videoRate = List(d, kParamListControlIds[kListVideoBitRate]);
    videoRate->setCurrentIndex(videoRate->findText(QStringLiteral("1500")));
    QVERIFY2(ShownBytes(total->text()) > 2 * atDefaults, qPrintable(total->text()));
    QComboBox* types = List(d, ctl::kConvertType);
    types->setCurrentIndex(5);
    d.OnSelchangeConvertType();
    QVERIFY2(ShownBytes(total->text()) < atDefaults / 4, qPrintable(total->text()));

    // A row taken out, an empty list.
    types->setCurrentIndex(0);
    d.OnSelchangeConvertType();
    d.Grid()->SetFocusCell(2, 1);
    d.Grid()->SetSelectedRange(2, 1, 2, 4);
    d.OnDeleteFile();
    QVERIFY2(std::abs(ShownBytes(total->text()) - ShownBytes(d.Grid()->GetItemTip(1, 0))) < 1e3, qPrintable(total->text()));
    d.OnClearList();
    QCOMPARE(total->text(), QString());
  }
};

QTEST_MAIN(EstimateTest)
#include "estimate_test.moc"
