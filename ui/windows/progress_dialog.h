// The progress dialog: two lines, two bars, the live preview frame, the stop-preview
// switch and the Stop button. The object lives with the main window; its window is
// made anew for every job.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>

#include "ui/framework/dialog_builder.h"
#include "ui/widgets/label.h"

class QProgressBar;

namespace tovanta {
struct PreviewPicture;
}

namespace tovanta::ui {

class MainWindow;
class ProgressDialog;

// The preview area. On X11 it is the native window SDL draws the preview into: Qt
// never paints it, so what SDL drew stays on screen. Elsewhere (Wayland and the
// others, where SDL cannot draw into it) it is a plain widget that paints the preview
// pictures itself, stretched over its device pixels as SDL stretches its overlay.
class PreviewHost : public QWidget {
  Q_OBJECT
 public:
  PreviewHost(QWidget* parent, bool native);
  QPaintEngine* paintEngine() const override { return m_bNative ? nullptr : QWidget::paintEngine(); }
  bool IsNative() const { return m_bNative; }
  // The device pixels a native window of `logical` size covers at `dpr` (as Qt rounds
  // them): the size of SDL's video mode in it.
  static QSize DeviceSize(QSize logical, qreal dpr);
  // On X11 the server fills the native window with `colour` wherever SDL has not
  // drawn (before the first picture, and while the preview is stopped from the start
  // or the file has no picture), so no stale screen contents show. Elsewhere nothing
  // is done.
  void SetNativeBackground(const QColor& colour);
  // Painted preview: shows `picture` (null: none, the background) from the next paint.
  void ShowPicture(const PreviewPicture* picture);
  // The picture as painted: the host's device pixels (null before the first picture).
  const QImage& Picture() const { return m_image; }
  // The pictures ShowPicture has been given since the host was made.
  int PicturesShown() const { return m_nShown; }
  // 160 x 120 YUV 4:2:0 (BT.601, limited range) to RGB at `device` size, each device
  // pixel from its nearest picture pixel.
  static QImage ToImage(const PreviewPicture& picture, QSize device);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool m_bNative;
  QImage m_image;
  int m_nShown = 0;
};

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  explicit ProgressWindow(ProgressDialog& owner, QWidget* parent);

 public slots:
  void reject() override;  // Esc and the close box: the stop sequence

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ProgressDialog& m_owner;
};

class ProgressDialog {
 public:
  ProgressDialog() = default;
  ~ProgressDialog();

  // Makes the window with the main window as parent and initialises it: the preview
  // frame's window id goes into SDL_WINDOWID, the stop-preview flag is cleared.
  void Create(MainWindow* parent);
  // Runs the window modally; when it closes, waits until the worker has left the
  // preview, then destroys the window.
  int DoModal();
  bool HasWindow() const { return m_pWindow != nullptr; }
  bool IsRunning() const { return m_bRunning; }
  QDialog* Window() const { return m_pWindow.get(); }
  QWidget* Control(int id) const { return m_controls.Get(id); }
  PreviewHost* Preview() const { return m_pPreview; }

  void OnStop();
  void OnShowWindow();
  void OnStopPreview();

  QProgressBar* m_progressFile = nullptr;
  QProgressBar* m_progressTotal = nullptr;
  Label* m_labelFile = nullptr;
  Label* m_labelTotal = nullptr;

 private:
  friend class ProgressWindow;
  static const MessageEntry<ProgressDialog> kMessageMap[];
  static MessageMap<ProgressDialog> Map();
  void OnInitDialog();
  // Painted preview: on every turn of m_previewTimer, takes a newer picture from the
  // job record's slot.
  void PollPreview();

  MainWindow* m_pParent = nullptr;
  std::unique_ptr<ProgressWindow> m_pWindow;
  PreviewHost* m_pPreview = nullptr;
  QTimer* m_previewTimer = nullptr;  // the window's child, while the host paints
  uint64_t m_previewSerial = 0;      // the slot's serial last taken
  DialogControls m_controls;
  bool m_bRunning = false;
};

}  // namespace tovanta::ui
