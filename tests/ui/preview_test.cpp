// The live preview on a real X server: the progress dialog's frame is the window SDL
// draws into, pictures show up in it, and stopping mid-file leaves no worker drawing
// into a destroyed window.
#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>

#include "engine/job_record.h"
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
}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  test::FakePlatform m_fake;

  // Runs a job of `clip`; `act` runs every 20 ms while the progress dialog is open.
  void Convert(MainWindow& d, const QString& clip, const std::function<void()>& act) {
    m_fake.nextFiles = QStringList{clip};
    d.OnAddFiles();
    d.WaitForProbes();
    d.OutputDirEdit()->setText(QDir(m_dir.path()).filePath("out"));
    QTimer tick;
    tick.setInterval(20);
    connect(&tick, &QTimer::timeout, act);
    tick.start();
    d.OnConvert();
  }

 private slots:
  void initTestCase() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X server");
    QVERIFY(m_dir.isValid());
  }

  void previewDrawsIntoTheFrame() {
    const QString clip = test::MakeClip(QDir(m_dir.path()), "bars.mp4",
                                        {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25:duration=20",
                                         "-c:v", "mpeg4", "-q:v", "2"});
    MainWindow d(m_fake.Parts());
    d.show();
    bool idMatches = false, preview = false, sawPicture = false;
    Convert(d, clip, [&] {
      ui::PreviewHost* host = d.Progress().Preview();
      if (!host || !host->isVisible()) return;
      idMatches = QByteArray(std::getenv("SDL_WINDOWID")) == QByteArray::number(qint64(host->winId()));
      preview = TheProcessJob().m_bPreview;
      if (!sawPicture) sawPicture = ShowsAPicture(host->screen()->grabWindow(host->winId()).toImage());
    });
    QVERIFY(sawPicture);
    QVERIFY(idMatches);
    QVERIFY(preview);
    QCOMPARE(d.Grid()->GetItemText(1, 4), QStringLiteral("完成"));
    QCOMPARE(m_fake.opened.size(), 1);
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
