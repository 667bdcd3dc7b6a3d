// tovanta-screenshots: a guided run of the program for the documentation's pictures.
//   tovanta-screenshots <picture folder> <output folder> <file>...
// It starts the program as build/tovanta does, adds the files, opens the about box,
// trims the first one, converts for a few seconds, saves a picture of each window as PNG and quits.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "ui/framework/platform.h"
#include "ui/windows/about_box.h"
#include "ui/windows/application.h"
#include "ui/windows/main_window.h"
#include "ui/windows/trim_dialog.h"

namespace tovanta::ui {
namespace {

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Drag(QWidget* w, QPoint from, QPoint to) {
  Mouse(w, QEvent::MouseButtonPress, from);
  Mouse(w, QEvent::MouseMove, (from + to) / 2);
  Mouse(w, QEvent::MouseMove, to);
  Mouse(w, QEvent::MouseButtonRelease, to);
}

// Stands in for the file picker (it hands over the tour's files) and for the folder
// opener (the finished job's folder is not shown); the other system dialogs are Qt's.
class ScreenshotTour : public FilePicker, public FolderOpener {
 public:
  ScreenshotTour(QString pictures, QString out, QStringList files)
      : m_parts(QtPlatform()), m_pictures(std::move(pictures)), m_out(std::move(out)), m_files(std::move(files)) {
    m_parts.files = this;
    m_parts.opener = this;
  }
  const Platform& PlatformParts() const { return m_parts; }

  std::optional<QStringList> PickFiles(QWidget*, const QString&) override { return m_files; }
  void Open(const QString&) override {}

  // Starts the tour once the application's main window is up.
  void StartWith(const Application& app) {
    QTimer::singleShot(800, qApp, [this, &app] {
      if (auto* window = qobject_cast<MainWindow*>(app.m_pMainWnd)) Run(*window);
      else StartWith(app);
    });
  }

 private:
  void Run(MainWindow& window);
  void Save(QWidget* window, const QString& name) const;

  Platform m_parts;
  QString m_pictures;
  QString m_out;
  QStringList m_files;
};

// Grabs the screen where the window is, so the preview that SDL draws is in it too.
void ScreenshotTour::Save(QWidget* window, const QString& name) const {
  const QRect g = window->frameGeometry();
  QPixmap shot = window->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  if (shot.isNull()) shot = window->grab();
  shot.save(QDir(m_pictures).filePath(name));
}

void ScreenshotTour::Run(MainWindow& window) {
  window.OnAddFiles();
  Pause(500);
  Save(&window, QStringLiteral("main-window.png"));

  QTimer::singleShot(700, &window, [this] {
    auto* about = qobject_cast<AboutBox*>(QApplication::activeModalWidget());
    if (!about) return;
    Save(about, QStringLiteral("about-box.png"));
    about->accept();
  });
  window.OnAboutLabel();

  QTimer::singleShot(700, &window, [this] {
    auto* trim = qobject_cast<TrimDialog*>(QApplication::activeModalWidget());
    if (!trim) return;
    RangeSlider* s = trim->Slider();
    const int w = s->width(), y = s->height() / 2;
    Drag(s, QPoint(4, y), QPoint(w / 5, y));
    Drag(s, QPoint(w - 4, y), QPoint(w * 4 / 5, y));
    Pause(300);
    Save(trim, QStringLiteral("trim-dialog.png"));
    trim->OnBnClickedOk();
  });
  window.OnTrim();

  window.OutputDirEdit()->setText(m_out);
  QTimer::singleShot(1500, &window, [this, &window] {
    if (QDialog* progress = window.Progress().Window()) {
      Save(progress, QStringLiteral("progress-dialog.png"));
      window.Progress().OnStop();
    }
  });
  window.OnConvert();
  while (window.IsJobActive()) Pause(50);
  window.OnExitLabel();
}

}  // namespace
}  // namespace tovanta::ui

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: tovanta-screenshots <picture folder> <output folder> <file>...\n");
    return 2;
  }
  tovanta::ui::ScreenshotTour tour(args[1], args[2], args.mid(3));
  tovanta::ui::Application app(tour.PlatformParts());
  tour.StartWith(app);
  app.InitInstance();
  return app.ExitInstance();
}
