// The common style's group boxes, painted offscreen at the scale the run is started with
// (QT_SCALE_FACTOR): the frame's top line runs through the caption, and is broken behind it.
#include <QGroupBox>
#include <QImage>
#include <QStyleOptionGroupBox>
#include <QtTest>

#include "ui/widgets/skin.h"

namespace {

class Box : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  using QGroupBox::initStyleOption;
};

}  // namespace

class SkinTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { tovanta::ui::Skin::Init(QString()); }

  void captionSitsOnTheTopLine_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("checkable");
    QTest::newRow("video") << QStringLiteral("视频参数") << false;
    QTest::newRow("audio") << QStringLiteral("音频参数") << false;
    QTest::newRow("file info, latin") << QStringLiteral("/tmp/holiday.mp4") << false;
    QTest::newRow("with a check box") << QStringLiteral("视频参数") << true;
  }
  void captionSitsOnTheTopLine() {
    QFETCH(QString, caption);
    QFETCH(bool, checkable);
    Box box(caption);
    box.setCheckable(checkable);
    box.resize(240, 80);
    const qreal dpr = box.devicePixelRatioF();
    const QColor window = box.palette().color(QPalette::Window);
    auto paint = [&] {
      QImage image(QSize(240, 80) * dpr, QImage::Format_RGB32);
      image.setDevicePixelRatio(dpr);
      image.fill(window);
      box.render(&image);
      return image;
    };
    const QImage image = paint();
    auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };

    QStyleOptionGroupBox option;
    box.initStyleOption(&option);
    const QRect logical = box.style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box);
    const QRect label(logical.topLeft() * dpr, logical.size() * dpr);
    QVERIFY(!label.isEmpty());
    QVERIFY(label.right() + 20 < image.width());

    // The top line: the first row from the top that is not background, right of the caption.
    const int lineX = (label.right() + image.width()) / 2;
    int line = -1;
    for (int y = 0; y < image.height() && line < 0; ++y)
      if (at(lineX, y) != window) line = y;
    QVERIFY(line >= 0);
    const QColor frame = at(lineX, line);

    // The caption's ink: the rows of its area that are not background.
    int inkTop = -1, inkBottom = -1;
    for (int y = label.top(); y <= label.bottom(); ++y)
      for (int x = label.left(); x <= label.right(); ++x)
        if (at(x, y) != window) {
          if (inkTop < 0) inkTop = y;
          inkBottom = y;
          break;
        }
    QVERIFY(inkTop >= 0);
    QVERIFY2(line >= inkTop && line <= inkBottom,
             qPrintable(QStringLiteral("line at %1, caption from %2 to %3").arg(line).arg(inkTop).arg(inkBottom)));
    // Behind the caption the line is broken: with the text in the background colour,
    // nothing of the frame shows between or beside the glyphs.
    QPalette hidden = box.palette();
    hidden.setColor(QPalette::WindowText, window);
    box.setPalette(hidden);
    const QImage withoutText = paint();
    for (int x = label.left(); x <= label.right(); ++x)
      QVERIFY2(QColor(withoutText.pixel(x, line)) != frame, qPrintable(QStringLiteral("frame colour at x %1").arg(x)));
    QCOMPARE(QColor(withoutText.pixel(lineX, line)), frame);
  }

  // A frame without a caption keeps its top line at its top.
  void captionlessFrameStartsAtTheTop() {
    Box box;
    box.resize(120, 60);
    const qreal dpr = box.devicePixelRatioF();
    const QColor window = box.palette().color(QPalette::Window);
    QImage image(QSize(120, 60) * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(window);
    box.render(&image);
    QVERIFY(QColor(image.pixel(image.width() / 2, 0)) != window);
  }
};

QTEST_MAIN(SkinTest)
#include "skin_test.moc"
