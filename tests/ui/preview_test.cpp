// The live preview on a real display. On an X server (Xvfb) the progress dialog's frame
// is the window SDL draws into; on a Wayland compositor (headless weston) the frame
// paints the pictures itself. Either way the colour bars show in their colours, and
// stopping mid-file leaves no worker drawing into a destroyed window.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstdlib>

#include "engine/job_record.h"
#include "engine/preview.h"
#include "ui/windows/main_window.h"
#include "ui_test_support.h"

using namespace tovanta;
using ui::MainWindow;

namespace {
// More than a handful of colours: a picture, not an empty frame.
bool ShowsAPicture(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 4)
    for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
  return colours.size() > 8;
}

// The seven 75% bars across the top of the colour bars, left to right, each checked at
// its middle a third of the way down: "" when all are within 40 of their colour.
QString BarsOff(const QImage& image) {
  static const QRgb kBars[] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                               qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
  QString off;
  for (int i = 0; i < 7; ++i) {
    const QRgb got = image.pixel((2 * i + 1) * image.width() / 14, image.height() / 3);
    const QRgb want = kBars[i];
    if (std::abs(qRed(got) - qRed(want)) > 40 || std::abs(qGreen(got) - qGreen(want)) > 40 ||
        std::abs(qBlue(got) - qBlue(want)) > 40)
      off += QStringLiteral("bar %1 is %2; ").arg(i).arg(QColor(got).name());
  }
  return off;
}

bool OnX11() { return QGuiApplication::platformName() == QStringLiteral("xcb"); }

// What the preview area shows: on X11 the screen's pixels of SDL's window, elsewhere
// what the host paints.
QImage Shown(ui::PreviewHost* host) {
  return OnX11() ? host->screen()->grabWindow(host->winId()).toImage() : host->grab().toImage();
}
}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;

  // Runs a job of `clip`; `act` runs every 20 ms while the progress dialog is open.
  void Convert(MainWindow& d, const QString& clip, const std::function<void()>& act) {
    m_fake.nextFiles = QStringList{clip};
    d.OnAddFiles();
    test::WaitForProbes(d);
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath("out"));
    QTimer tick;
    tick.setInterval(20);
    connect(&tick, &QTimer::timeout, act);
    tick.start();
    test::Convert(d);
  }

 private slots:
  void initTestCase() {
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("xcb") && platform != QStringLiteral("wayland"))
      QSKIP("needs an X server or a Wayland compositor");
    QVERIFY(m_dir.isValid());
  }

  void previewShowsThePictures() {
    const QString clip = test::MakeClip(QDir(m_dir.path()), "bars.mp4",
                                        {"-f", "lavfi", "-i", "smptebars=size=640x480:rate=25:duration=60",
                                         "-c:v", "mpeg4", "-q:v", "2"});
    // On Wayland nothing may point SDL at a window.
    setenv("SDL_WINDOWID", "untouched", 1);
    MainWindow d(m_fake.Parts());
    d.show();
    bool hostAsPlatform = false, preview = false, sawPicture = false;
    QString idSeen, barsOff = QStringLiteral("never looked"), size;
    QElapsedTimer painting;
    int shownAtStart = -1, shownAtEnd = 0;
    Convert(d, clip, [&] {
      ui::PreviewHost* host = d.Progress().Preview();
      if (!host || !host->isVisible()) return;
      idSeen = QString::fromUtf8(std::getenv("SDL_WINDOWID"));
      hostAsPlatform = host->IsNative() == OnX11() && TheProcessJob().m_bPreviewPictures == !OnX11();
      preview = TheProcessJob().m_bPreview;
      if (!OnX11()) {
        // Painted at the host's device size, at most as often as the preview thread draws.
        if (shownAtStart < 0 && host->PicturesShown() > 0) shownAtStart = host->PicturesShown(), painting.start();
        shownAtEnd = host->PicturesShown();
        const QSize device = ui::PreviewHost::DeviceSize(host->size(), host->devicePixelRatioF());
        if (!host->Picture().isNull() && host->Picture().size() != device)
          size = QStringLiteral("%1x%2, the host %3x%4").arg(host->Picture().width()).arg(host->Picture().height())
                     .arg(device.width()).arg(device.height());
      }
      if (!sawPicture) {
        const QImage shown = Shown(host);
        sawPicture = ShowsAPicture(shown);
        if (sawPicture) barsOff = BarsOff(shown);
      }
    });
    QVERIFY(sawPicture);
    QVERIFY2(barsOff.isEmpty(), qPrintable(barsOff));
    QVERIFY(hostAsPlatform);
    QVERIFY(preview);
    if (OnX11()) {
      QVERIFY(idSeen.toLongLong() != 0);
    } else {
      QCOMPARE(idSeen, QStringLiteral("untouched"));
      QVERIFY2(size.isEmpty(), qPrintable(size));
      // 25 a second, and a turn of slack for the timer.
      const double seconds = painting.elapsed() / 1000.0;
      QVERIFY2(shownAtEnd - shownAtStart <= kPreviewPicturesPerSecond * seconds + 2,
               qPrintable(QStringLiteral("%1 pictures in %2 s").arg(shownAtEnd - shownAtStart).arg(seconds)));
      QVERIFY(shownAtEnd - shownAtStart > 5);
    }
    QCOMPARE(d.Grid()->GetItemText(1, 4), QStringLiteral("完成"));
    QCOMPARE(m_fake.opened.size(), 1);
  }

  // Ticking 停止预览 keeps the last picture; unticking brings new ones (painted preview).
  void stopPreviewHoldsThePaintedPicture() {
    if (OnX11()) QSKIP("SDL draws on X11 (the engine's preview test covers the switch there)");
    const QString clip = test::MakeClip(QDir(m_dir.path()), "long.mp4",
                                        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=120",
                                         "-c:v", "mpeg4", "-q:v", "2"});
    MainWindow d(m_fake.Parts());
    d.show();
    enum { kWaitForPictures, kTicked, kUnticked, kDone } phase = kWaitForPictures;
    int atTick = 0, afterHold = -1, afterUntick = 0;
    QElapsedTimer since;
    Convert(d, clip, [&] {
      ui::PreviewHost* host = d.Progress().Preview();
      auto* box = qobject_cast<QCheckBox*>(d.Progress().Control(ctl::kStopPreview));
      if (!host || !box || phase == kDone) return;
      if (phase == kWaitForPictures && host->PicturesShown() >= 3) {
        box->click();
        atTick = host->PicturesShown();
        phase = kTicked;
        since.start();
      } else if (phase == kTicked && since.elapsed() > 600) {
        afterHold = host->PicturesShown();
        box->click();
        phase = kUnticked;
        since.start();
      } else if (phase == kUnticked && (host->PicturesShown() > afterHold + 3 || since.elapsed() > 5000)) {
        afterUntick = host->PicturesShown();
        phase = kDone;
        QTest::keyClick(d.Progress().Window(), Qt::Key_Escape);
      }
    });
    QCOMPARE(phase, kDone);
    // One picture may have been on its way when the box was ticked.
    QVERIFY2(afterHold <= atTick + 1, qPrintable(QStringLiteral("%1 -> %2").arg(atTick).arg(afterHold)));
    QVERIFY2(afterUntick > afterHold + 3, qPrintable(QStringLiteral("%1 -> %2").arg(afterHold).arg(afterUntick)));
  }

  void stopWhileThePreviewDraws() {
    const QString clip = test::MakeClip(QDir(m_dir.path()), "long.mp4",
                                        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=120",
                                         "-c:v", "mpeg4", "-q:v", "2"});
    MainWindow d(m_fake.Parts());
    d.show();
    m_fake.opened.clear();
    bool stopped = false;
    Convert(d, clip, [&] {
      ui::PreviewHost* host = d.Progress().Preview();
      if (stopped || !host || TheProcessJob().m_nFileProgress.load() < 1) return;
      stopped = true;
      QTest::keyClick(d.Progress().Window(), Qt::Key_Escape);
    });
    QVERIFY(stopped);
    QVERIFY(!TheProcessJob().IsWorkerRunning());
    QVERIFY(!d.Progress().HasWindow());
    QCOMPARE(d.Grid()->GetItemText(1, 4), QStringLiteral("准备"));
    QVERIFY(m_fake.opened.isEmpty());
  }
};

QTEST_MAIN(PreviewTest)
#include "preview_test.moc"
