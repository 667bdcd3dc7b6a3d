// The progress dialog: two lines, two bars, the time left under them, the live preview
// frame, the stop-preview switch and the Stop button; with several files at once, a
// line for each running file below them. The object lives with the main window; its
// window is made anew for every job.
#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

#include "ui/framework/dialog_builder.h"
#include "ui/widgets/label.h"

class QLabel;
class QProgressBar;

namespace tovanta {
struct PreviewPicture;
}

namespace tovanta::ui {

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

// What the dialog shows for one monitor tick, worded in the window's language.
struct ProgressView {
  QString fileLine;   // the current-file line; null: it keeps its text
  QString totalLine;  // the job line
  int fileBar = -1;   // the current-file bar's position; -1: it keeps it
  int totalBar = 0;   // the job bar's position, 0..100
  QString timeLeftLine;       // the time-left line; null: it keeps its text
  QStringList runningLines;   // one per running file, in list order
};

// The dialog talks through signals: its Stop (button, close box, Esc) and its
// stop-preview box are requests the main window acts on; the main window hands it each
// tick's view through ShowProgress and closes it. No one else touches its widgets.
class ProgressDialog : public QObject {
  Q_OBJECT
 public:
  ProgressDialog() = default;
  ~ProgressDialog() override;

  // Makes the window with `parent` as parent and initialises it: the preview frame's
  // window id goes into SDL_WINDOWID, the stop-preview box is ticked as `previewOff`
  // and the flag the worker reads follows it.
  void Create(QWidget* parent, bool previewOff = false);
  // Shows the window modal over the application; returns at once.
  void Open();
  // Closes the window (hidden, no longer modal). Its preview frame stays until Release,
  // since the worker may still be drawing into it.
  void Close();
  // Makes `count` lines for the running files (none for fewer than two: the file line
  // says it then), in columns below the bars and the preview, and grows the window to
  // hold them; the Stop button goes below them. Once per job, before the first tick.
  void SetFileLines(int count);
  // Where a one-line notice goes: under the time left, left of the Stop button.
  QRect NoticeArea() const;
  // Destroys the window; the worker must have left the preview (it has ended).
  void Release();
  bool HasWindow() const { return m_pWindow != nullptr; }
  // From Open until Close.
  bool IsRunning() const { return m_bRunning; }
  QDialog* Window() const { return m_pWindow.get(); }
  QWidget* Control(int id) const { return m_controls.Get(id); }
  PreviewHost* Preview() const { return m_pPreview; }
  // What the two lines and bars show now.
  QString ShownFileLine() const;
  QString ShownTotalLine() const;
  int ShownFileBar() const;
  int ShownTotalBar() const;
  QString ShownTimeLeft() const;
  // The running-file lines in view, full texts (a line too long for its place shows
  // cut in the middle).
  QStringList ShownRunningLines() const;
  int FileLineCount() const { return static_cast<int>(m_fileLines.size()); }

  // Handlers of the message map. OnStop: the Stop button, the close box and Esc.
  void OnStop();
  void OnShowWindow();
  void OnStopPreview();

 public slots:
  void ShowProgress(const ProgressView& view);

 signals:
  // The user asks to stop the job (the stop sequence is the main window's).
  void stopRequested();
  // The stop-preview box was switched: true when the preview is to stop.
  void previewSwitched(bool off);

 private:
  friend class ProgressWindow;
  static const MessageEntry<ProgressDialog> kMessageMap[];
  static MessageMap<ProgressDialog> Map();
  void OnInitDialog();
  // Painted preview: on every turn of m_previewTimer, takes a newer picture from the
  // job record's slot.
  void PollPreview();

  std::unique_ptr<ProgressWindow> m_pWindow;
  QProgressBar* m_progressFile = nullptr;
  QProgressBar* m_progressTotal = nullptr;
  Label* m_labelFile = nullptr;
  Label* m_labelTotal = nullptr;
  Label* m_labelTimeLeft = nullptr;
  std::vector<QLabel*> m_fileLines;  // the running files' lines, the window's children
  PreviewHost* m_pPreview = nullptr;
  QTimer* m_previewTimer = nullptr;  // the window's child, while the host paints
  uint64_t m_previewSerial = 0;      // the slot's serial last taken
  DialogControls m_controls;
  bool m_bRunning = false;
};

}  // namespace tovanta::ui
