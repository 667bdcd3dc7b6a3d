/*
 * Plays a fixed run on the real main window by calling its handlers: add files, trim, convert,
 * close, with pictures saved on the way. The tour puts itself in the platform parts as file picker
 * and folder opener, so those steps take its answers instead of a user's. Work meant for an open
 * dialog is queued as a timer before the call that opens it.
 */
#include "ui/screenshot_tour.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/trim_dlg.h"
#include "ui/tovanta_dlg.h"

namespace tovanta::ui {
namespace {

// The nested event loop keeps windows painting and timers firing during the wait, which a plain
// sleep would block.
void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at) {
  // The second button argument is what is held after the event: nothing on release, the left
  // button on press and move.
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

}  // namespace

// The parts handed to the window point back at this object, so it must outlive that window.
ScreenshotTour::ScreenshotTour(const Platform& platform) : m_parts(platform) {
  m_dir = qEnvironmentVariable("TOVANTA_SCREENSHOTS");
  if (!Active()) return;
  m_files = qEnvironmentVariable("TOVANTA_SCREENSHOT_FILES").split(u':', Qt::SkipEmptyParts);
  m_out = qEnvironmentVariable("TOVANTA_SCREENSHOT_OUT");
  m_parts.files = this;
  m_parts.opener = this;
}

void ScreenshotTour::Attach(CTovantaDlg& dlg) {
  // The window is the timer's context: if it goes within the 800 ms, the run is dropped.
  if (Active()) QTimer::singleShot(800, &dlg, [this, &dlg] { Run(dlg); });
}

// Grabs the screen where the window is, so the preview that SDL draws is in it too.
void ScreenshotTour::Save(QWidget* window, const QString& name) const {
  const QRect g = window->frameGeometry();
  QPixmap shot = window->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height());
  // The fallback renders the widget alone, without its frame.
  if (shot.isNull()) shot = window->grab();
  shot.save(QDir(m_dir).filePath(name));
}

void ScreenshotTour::Run(CTovantaDlg& dlg) {
  dlg.OnAddFiles();
  Pause(500);
  Save(&dlg, QStringLiteral("main-window.png"));

  QTimer::singleShot(700, &dlg, [this] {
    auto* trim = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    if (!trim) return;
    RangeSlider* s = trim->m_slider;
    // At a width of 200 the left drag goes from 4 to 40 and the right one from 196 to 160.
    const int w = s->width(), y = s->height() / 2;
    Drag(s, QPoint(4, y), QPoint(w / 5, y));
    Drag(s, QPoint(w - 4, y), QPoint(w * 4 / 5, y));
    Pause(300);
    Save(trim, QStringLiteral("trim-dialog.png"));
    trim->OnBnClickedOk();
  });
  dlg.OnTrim();

  if (!m_out.isEmpty()) dlg.m_editOutputDir->setText(m_out);
  // If no progress window is there after three seconds, no picture is taken and nothing is
  // stopped.
  QTimer::singleShot(3000, &dlg, [this, &dlg] {
    if (QDialog* progress = dlg.m_dlgProgress.Window()) {
      Save(progress, QStringLiteral("progress-dialog.png"));
      dlg.m_dlgProgress.OnStop();
    }
  });
  dlg.OnConvert();
  dlg.OnExitLabel();
}

}  // namespace tovanta::ui
