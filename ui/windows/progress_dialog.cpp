#include "ui/windows/progress_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "engine/job_record.h"
#include "engine/preview.h"
#include "resources/dialog_templates.h"
#include "ui/windows/translation.h"
// Last: Xlib's macros would clash with the headers above.
#if defined(TOVANTA_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace tovanta::ui {

namespace {
// The lines the template has no control for, in its dialog units: the time left under
// the job bar, a notice's place under it (both left of Stop), and the running files'
// lines below the preview switch and Stop, at most four to a column, in up to four
// columns across the window.
struct DluRect {
  int x, y, cx, cy;
};
constexpr DluRect kTimeLeft{143, 75, 201, 8};
constexpr DluRect kNotice{143, 85, 201, 8};
constexpr int kFileLinesTop = 104, kFileLinePitch = 10, kFileLineHeight = 8;
constexpr int kFileLinesLeft = 15, kFileLinesRight = 402, kColumnGap = 6;
constexpr int kRowsPerColumn = 4, kMostColumns = 4;
constexpr int kStopBelowLines = 2;  // from the last line's place to the Stop button

QRect Pixels(const BaseUnits& units, const DluRect& r) { return DialogUnitsToPixels(units, r.x, r.y, r.cx, r.cy); }

// The template's control `id`.
const res::ControlTemplate* TemplateControl(const res::DialogTemplate& tpl, int id) {
  for (const res::ControlTemplate& c : tpl.controls)
    if (c.id == id) return &c;
  return nullptr;
}
}  // namespace

const MessageEntry<ProgressDialog> ProgressDialog::kMessageMap[] = {
    {ctl::kStop, Event::kClicked, &ProgressDialog::OnStop},
    {kSelf, Event::kClose, &ProgressDialog::OnStop},
    {kSelf, Event::kShow, &ProgressDialog::OnShowWindow},
    {ctl::kStopPreview, Event::kClicked, &ProgressDialog::OnStopPreview},
};

MessageMap<ProgressDialog> ProgressDialog::Map() { return kMessageMap; }

PreviewHost::PreviewHost(QWidget* parent, bool native) : QWidget(parent), m_bNative(native) {
  if (m_bNative) {
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QCoreApplication::translate("dialog", "预览"));
}

void PreviewHost::ShowPicture(const PreviewPicture* picture) {
  if (m_bNative) return;
  const qreal dpr = devicePixelRatioF();
  m_image = picture ? ToImage(*picture, DeviceSize(size(), dpr)) : QImage();
  m_image.setDevicePixelRatio(dpr);
  if (picture) ++m_nShown;
  update();
}

QImage PreviewHost::ToImage(const PreviewPicture& picture, QSize device) {
  QImage image(device, QImage::Format_RGB32);
  if (image.isNull()) return image;
  const int w = device.width(), h = device.height();
  auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v >> 8, 0, 255)); };
  for (int dy = 0; dy < h; ++dy) {
    const int sy = dy * kPreviewHeight / h;
    const uint8_t* yRow = picture.y.data() + sy * kPreviewWidth;
    const uint8_t* uRow = picture.u.data() + (sy / 2) * PreviewPicture::kChromaWidth;
    const uint8_t* vRow = picture.v.data() + (sy / 2) * PreviewPicture::kChromaWidth;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(dy));
    for (int dx = 0; dx < w; ++dx) {
      const int sx = dx * kPreviewWidth / w;
      const int c = 298 * (yRow[sx] - 16) + 128, d = uRow[sx / 2] - 128, e = vRow[sx / 2] - 128;
      out[dx] = 0xFF000000u | clamp(c + 409 * e) << 16 | clamp(c - 100 * d - 208 * e) << 8 | clamp(c + 516 * d);
    }
  }
  return image;
}

void PreviewHost::paintEvent(QPaintEvent*) {
  if (m_bNative) return;
  QPainter painter(this);
  // Before the first picture (or for a file without one): the frame's own colour, as
  // the native window's background on X11.
  if (m_image.isNull()) painter.fillRect(rect(), parentWidget() ? parentWidget()->palette().color(QPalette::Window)
                                                                 : palette().color(QPalette::Window));
  else painter.drawImage(QPoint(0, 0), m_image);
}

QSize PreviewHost::DeviceSize(QSize logical, qreal dpr) {
  if (dpr <= 0) dpr = 1;
  return {qRound(logical.width() * dpr), qRound(logical.height() * dpr)};
}

void PreviewHost::SetNativeBackground(const QColor& colour) {
#if defined(TOVANTA_HAVE_X11)
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return;
  const auto window = static_cast<Window>(winId());
  XColor c{};
  c.red = static_cast<unsigned short>(colour.red() * 257);
  c.green = static_cast<unsigned short>(colour.green() * 257);
  c.blue = static_cast<unsigned short>(colour.blue() * 257);
  c.flags = DoRed | DoGreen | DoBlue;
  if (!XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &c)) return;
  XSetWindowBackground(display, window, c.pixel);
  XClearWindow(display, window);
  XFlush(display);
#else
  (void)colour;
#endif
}

ProgressWindow::ProgressWindow(ProgressDialog& owner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_owner(owner) {}

void ProgressWindow::reject() { Dispatch(m_owner, ProgressDialog::Map(), kSelf, Event::kClose); }

void ProgressWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Dispatch(m_owner, ProgressDialog::Map(), kSelf, Event::kShow);
}

// Enter does nothing here: only Stop, the close box and Esc end a job.
void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

ProgressDialog::~ProgressDialog() {
  // The preview frame outlives the worker's drawing into it.
  if (m_pWindow && g_processJob) g_processJob->WaitForWorker();
}

void ProgressDialog::Create(QWidget* parent, bool previewOff) {
  m_pWindow = std::make_unique<ProgressWindow>(*this, parent);
  m_controls = DialogControls{};
  m_controls.Build(m_pWindow.get(), res::Dialog(res::kIddProgress));
  m_controls.Wire(*this, Map());
  m_progressFile = m_controls.As<QProgressBar>(ctl::kFileBar);
  m_progressTotal = m_controls.As<QProgressBar>(ctl::kTotalBar);
  m_labelFile = m_controls.As<Label>(ctl::kFileLine);
  m_labelTotal = m_controls.As<Label>(ctl::kTotalLine);
  m_labelTimeLeft = new Label(m_pWindow.get());
  m_labelTimeLeft->SetCaption(QCoreApplication::translate("texts", "剩余时间"));
  m_labelTimeLeft->setGeometry(Pixels(m_controls.Units(), kTimeLeft));
  m_labelTimeLeft->setText(TimeLeftText(std::nullopt));
  m_fileLines.clear();
  // No button reacts to Enter.
  for (QPushButton* b : m_pWindow->findChildren<QPushButton*>()) b->setAutoDefault(false), b->setDefault(false);
  OnInitDialog();
  if (auto* box = m_controls.As<QCheckBox>(ctl::kStopPreview)) box->setChecked(previewOff);
  TheProcessJob().m_bStopPreview.store(previewOff);
}

void ProgressDialog::Open() {
  if (!m_pWindow) return;
  m_bRunning = true;
  m_pWindow->setWindowModality(Qt::ApplicationModal);
  m_pWindow->show();
}

void ProgressDialog::Close() {
  m_bRunning = false;
  if (m_pWindow && m_pWindow->isVisible()) m_pWindow->accept();
}

void ProgressDialog::SetFileLines(int count) {
  if (!m_pWindow) return;
  for (QLabel* line : m_fileLines) delete line;
  m_fileLines.clear();
  const res::DialogTemplate& tpl = res::Dialog(res::kIddProgress);
  const res::ControlTemplate* stopTpl = TemplateControl(tpl, ctl::kStop);
  QWidget* stop = m_controls.Get(ctl::kStop);
  if (!stopTpl || !stop) return;
  const BaseUnits& units = m_controls.Units();
  int stopTop = stopTpl->y;
  if (count >= 2) {
    const int columns = std::min((count + kRowsPerColumn - 1) / kRowsPerColumn, kMostColumns);
    const int rows = (count + columns - 1) / columns;
    const int width = (kFileLinesRight - kFileLinesLeft - (columns - 1) * kColumnGap) / columns;
    for (int i = 0; i < count; ++i) {
      auto* line = new QLabel(m_pWindow.get());
      line->setGeometry(DialogUnitsToPixels(units, kFileLinesLeft + (i / rows) * (width + kColumnGap),
                                            kFileLinesTop + (i % rows) * kFileLinePitch, width, kFileLineHeight));
      line->setAccessibleDescription(QCoreApplication::translate("texts", "正在转换的文件"));
      line->hide();
      m_fileLines.push_back(line);
    }
    stopTop = kFileLinesTop + rows * kFileLinePitch + kStopBelowLines;
  }
  // Stop keeps its distance to the bottom edge; the window grows as much as it moves.
  const QRect stopRect = DialogUnitsToPixels(units, stopTpl->x, stopTop, stopTpl->cx, stopTpl->cy);
  stop->setGeometry(stopRect);
  const QRect designStop = DialogUnitsToPixels(units, stopTpl->x, stopTpl->y, stopTpl->cx, stopTpl->cy);
  const QSize design = m_controls.DesignSize();
  m_pWindow->setFixedSize(design.width(), stopRect.bottom() + design.height() - designStop.bottom());
}

QRect ProgressDialog::NoticeArea() const { return Pixels(m_controls.Units(), kNotice); }

void ProgressDialog::Release() {
  Close();
  m_pPreview = nullptr;
  m_previewTimer = nullptr;
  m_progressFile = m_progressTotal = nullptr;
  m_labelFile = m_labelTotal = m_labelTimeLeft = nullptr;
  m_fileLines.clear();
  m_pWindow.reset();
  m_controls = DialogControls{};
}

QString ProgressDialog::ShownFileLine() const { return m_labelFile ? m_labelFile->text() : QString(); }
QString ProgressDialog::ShownTotalLine() const { return m_labelTotal ? m_labelTotal->text() : QString(); }
int ProgressDialog::ShownFileBar() const { return m_progressFile ? m_progressFile->value() : -1; }
int ProgressDialog::ShownTotalBar() const { return m_progressTotal ? m_progressTotal->value() : -1; }
QString ProgressDialog::ShownTimeLeft() const { return m_labelTimeLeft ? m_labelTimeLeft->text() : QString(); }

QStringList ProgressDialog::ShownRunningLines() const {
  QStringList lines;
  for (const QLabel* line : m_fileLines)
    if (!line->isHidden()) lines << line->accessibleName();
  return lines;
}

void ProgressDialog::ShowProgress(const ProgressView& view) {
  if (!m_pWindow) return;
  if (!view.fileLine.isNull()) m_labelFile->setText(view.fileLine);
  m_labelTotal->setText(view.totalLine);
  m_progressTotal->setValue(std::clamp(view.totalBar, 0, 100));
  if (view.fileBar >= 0 && view.fileBar <= 100) m_progressFile->setValue(view.fileBar);
  if (!view.timeLeftLine.isNull()) m_labelTimeLeft->setText(view.timeLeftLine);
  // A line for each running file; the lines not in use are hidden. A name too long for
  // its place is cut in the middle, its percentage kept; the whole line is its tip.
  for (size_t i = 0; i < m_fileLines.size(); ++i) {
    QLabel* line = m_fileLines[i];
    if (i >= static_cast<size_t>(view.runningLines.size())) {
      line->hide();
      continue;
    }
    const QString& text = view.runningLines[static_cast<qsizetype>(i)];
    line->setText(line->fontMetrics().elidedText(text, Qt::ElideMiddle, line->contentsRect().width()));
    line->setAccessibleName(text);
    line->setToolTip(text);
    line->show();
  }
}

void ProgressDialog::OnInitDialog() {
  auto* frame = m_controls.As<QGroupBox>(ctl::kPreviewFrame);
  // SDL 1.2 draws into an X window only: elsewhere the host paints the pictures.
  const bool x11 = QGuiApplication::platformName() == QStringLiteral("xcb");
  m_pPreview = new PreviewHost(frame, x11);
  const qint64 handle = x11 ? static_cast<qint64>(m_pPreview->winId()) : 0;
  // The frame hugs a 160x120 (logical) inner area, centred across the template's frame
  // and at its top; the host fills that area, and SDL's video mode is the host's size
  // in device pixels, so the picture covers the whole frame at every scale.
  constexpr int kBorder = 2;
  const QSize outer(kPreviewWidth + 2 * kBorder, kPreviewHeight + 2 * kBorder);
  const QRect placed = frame->geometry();
  frame->setGeometry(QRect(QPoint(placed.center().x() - (outer.width() - 1) / 2, placed.top()), outer));
  const QRect inner = frame->rect().adjusted(kBorder, kBorder, -kBorder, -kBorder);
  m_pPreview->setGeometry(inner);
  const QWindow* native = m_pPreview->windowHandle();
  const QSize device =
      PreviewHost::DeviceSize(inner.size(), native ? native->devicePixelRatio() : m_pPreview->devicePixelRatioF());
  ConversionJob& job = TheProcessJob();
  job.m_nPreviewWidth = device.width();
  job.m_nPreviewHeight = device.height();
  job.m_bPreviewPictures = !x11;
  if (x11) {
    m_pPreview->SetNativeBackground(frame->palette().color(QPalette::Window));
    setenv("SDL_WINDOWID", QByteArray::number(static_cast<int>(handle)).constData(), 1);
  } else {
    // The same rate bound as the preview thread's: a newer picture at most every 40 ms.
    job.m_previewPicture.Clear();
    m_previewSerial = job.m_previewPicture.Serial();
    m_previewTimer = new QTimer(m_pWindow.get());
    m_previewTimer->setInterval(1000 / kPreviewPicturesPerSecond);
    QObject::connect(m_previewTimer, &QTimer::timeout, m_pWindow.get(), [this] { PollPreview(); });
    m_previewTimer->start();
  }
  // Default focus: the first tab stop, the Stop button.
  m_controls.Get(ctl::kStop)->setFocus();
}

void ProgressDialog::PollPreview() {
  const PreviewPictureSlot& slot = TheProcessJob().m_previewPicture;
  const uint64_t serial = slot.Serial();
  if (!m_pPreview || serial == m_previewSerial) return;
  m_previewSerial = serial;
  // Copied out at once: the slot's lock is held for a 29 KB copy, never for painting.
  PreviewPicture picture;
  m_pPreview->ShowPicture(slot.Copy(picture) ? &picture : nullptr);
}

void ProgressDialog::OnShowWindow() {
  if (m_labelFile) m_labelFile->FlashBackground(false);
}

void ProgressDialog::OnStop() { emit stopRequested(); }

void ProgressDialog::OnStopPreview() {
  auto* box = m_controls.As<QCheckBox>(ctl::kStopPreview);
  emit previewSwitched(box && box->isChecked());
}

}  // namespace tovanta::ui
