// The progress dialog: two lines, two bars, the live preview frame, the stop-preview
// switch and the Stop button. The object lives with the main window; its window is
// made anew for every job.
#pragma once

#include <QDialog>
#include <memory>

#include "ui/framework/dialog_builder.h"
#include "ui/widgets/label.h"

class QProgressBar;

namespace tovanta::ui {

class MainWindow;
class ProgressDialog;

// The native window the worker draws the preview into. Qt never paints it, so what
// the worker drew stays on screen.
class PreviewHost : public QWidget {
  Q_OBJECT
 public:
  explicit PreviewHost(QWidget* parent);
  QPaintEngine* paintEngine() const override { return nullptr; }
  // The device pixels a native window of `logical` size covers at `dpr` (as Qt rounds
  // them): the size of SDL's video mode in it.
  static QSize DeviceSize(QSize logical, qreal dpr);
  // On X11 the server fills the native window with `colour` wherever SDL has not
  // drawn (before the first picture, and while the preview is stopped from the start
  // or the file has no picture), so no stale screen contents show. Elsewhere nothing
  // is done.
  void SetNativeBackground(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent*) override {}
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

  MainWindow* m_pParent = nullptr;
  std::unique_ptr<ProgressWindow> m_pWindow;
  PreviewHost* m_pPreview = nullptr;
  DialogControls m_controls;
  bool m_bRunning = false;
};

}  // namespace tovanta::ui
