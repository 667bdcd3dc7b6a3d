#include "engine/preview.h"

#include <SDL/SDL.h>

#include <cstdlib>
#include <exception>
#include <utility>

#include "engine/av_util.h"

namespace tovanta {

namespace {
// A 160 x 120 picture needs few scaling threads; more would only cost start-up.
constexpr int kScaleThreads = 2;
}  // namespace

void PreviewPictureSlot::Publish(const PreviewPicture& picture) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_picture = picture;
    m_full = true;
  }
  m_serial.fetch_add(1, std::memory_order_acq_rel);
}

void PreviewPictureSlot::Clear() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_full = false;
  }
  m_serial.fetch_add(1, std::memory_order_acq_rel);
}

bool PreviewPictureSlot::Copy(PreviewPicture& out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_full) return false;
  out = m_picture;
  return true;
}

bool Preview::Start(int width, int height, PreviewPictureSlot* window) {
  Stop();
  m_pWindow = window;
  if (m_pWindow && !m_picture) m_picture = std::make_unique<PreviewPicture>();
  const bool fits = width >= 1 && height >= 1 && width <= kPreviewMaxSide && height <= kPreviewMaxSide;
  m_nModeW = fits ? width : kPreviewWidth;
  m_nModeH = fits ? height : kPreviewHeight;
  if (!m_incoming) m_incoming.reset(av_frame_alloc());
  if (!m_pending) m_pending.reset(av_frame_alloc());
  if (!m_drawing) m_drawing.reset(av_frame_alloc());
  if (!m_incoming || !m_pending || !m_drawing) return false;
  // Without a driver choice SDL 1.2 may fall back to drawing on the terminal.
  if (!m_pWindow) setenv("SDL_VIDEODRIVER", "x11", 0);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = false;
    m_hasPending = false;
  }
  m_bRunning.store(true, std::memory_order_release);
  try {
    m_thread = std::thread(&Preview::Run, this);
  } catch (const std::exception&) {  // a thread, or the memory to start one, could not be had
    m_bRunning.store(false, std::memory_order_release);  // the file converts without preview
    return false;
  }
  return true;
}

void Preview::Show(const AVFrame* picture) {
  if (!picture || !m_bRunning.load(std::memory_order_acquire)) return;
  // Take the reference outside the lock; under it only the two frames change places.
  if (av_frame_ref(m_incoming.get(), picture) < 0) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::swap(m_incoming, m_pending);
    m_hasPending = true;
  }
  m_wake.notify_one();
  av_frame_unref(m_incoming.get());  // the older picture nobody drew, if any
}

void Preview::Stop() {
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  m_bRunning.store(false, std::memory_order_release);
  if (m_pending) av_frame_unref(m_pending.get());
  if (m_incoming) av_frame_unref(m_incoming.get());
}

void Preview::Run() {
  if (!StartSdl()) {
    m_bRunning.store(false, std::memory_order_release);
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::microseconds(1000000 / kPreviewPicturesPerSecond);
  auto nextDraw = Clock::now();
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_quit || m_hasPending; });
    if (m_quit) break;
    // Not before the next turn; pictures that come meanwhile replace this one.
    if (Clock::now() < nextDraw && m_wake.wait_until(lock, nextDraw, [this] { return m_quit; })) break;
    std::swap(m_pending, m_drawing);
    m_hasPending = false;
    lock.unlock();
    if (!(m_pPaused && m_pPaused->load(std::memory_order_relaxed))) {
      Draw(m_drawing.get());
      nextDraw = Clock::now() + interval;
    }
    av_frame_unref(m_drawing.get());
    lock.lock();
  }
  lock.unlock();
  StopSdl();
}

bool Preview::StartSdl() {
  if (m_pWindow) {
    // The window paints: a new file starts from an empty frame, as SDL's new surface.
    m_pWindow->Clear();
    if (m_pShowing) m_pShowing->store(true, std::memory_order_release);
    return true;
  }
  // Timer and video; no parachute: SDL must not take over the process's crash signals.
  // The preview plays no sound, so the audio subsystem stays off (it would only fail,
  // noisily, on machines without a sound device).
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) return false;
  m_bStarted = true;
  if (m_pShowing) m_pShowing->store(true, std::memory_order_release);
  m_pScreen = SDL_SetVideoMode(m_nModeW, m_nModeH, 0, 0);
  // The overlay stays 160 x 120: SDL stretches it over the mode, cheaper than scaling
  // every picture to the mode's size.
  if (m_pScreen)
    m_pOverlay = SDL_CreateYUVOverlay(kPreviewWidth, kPreviewHeight, SDL_YV12_OVERLAY, m_pScreen);
  if (!m_pOverlay) {
    StopSdl();
    return false;
  }
  return true;
}

bool Preview::Scale(const AVFrame* picture, uint8_t* const planes[3], const int strides[3]) {
  if (!m_pPreviewScaleCtx || picture->width != m_nSrcW || picture->height != m_nSrcH ||
      picture->format != m_nSrcFormat) {
    m_pPreviewScaleCtx = MakeScaler(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                    kPreviewWidth, kPreviewHeight, AV_PIX_FMT_YUV420P, kScaleThreads);
    m_nSrcW = picture->width;
    m_nSrcH = picture->height;
    m_nSrcFormat = picture->format;
    if (!m_pPreviewScaleCtx) return false;
  }
  uint8_t* dst[4] = {planes[0], planes[1], planes[2], nullptr};
  int dstStrides[4] = {strides[0], strides[1], strides[2], 0};
  return sws_scale(m_pPreviewScaleCtx.get(), picture->data, picture->linesize, 0, picture->height, dst, dstStrides) > 0;
}

void Preview::Draw(const AVFrame* picture) {
  if (!picture->data[0]) return;
  if (m_pWindow) {
    uint8_t* const planes[3] = {m_picture->y.data(), m_picture->u.data(), m_picture->v.data()};
    const int strides[3] = {kPreviewWidth, PreviewPicture::kChromaWidth, PreviewPicture::kChromaWidth};
    if (!Scale(picture, planes, strides)) return;
    m_pWindow->Publish(*m_picture);
    if (m_pDrawn) m_pDrawn->fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (!m_pOverlay) return;
  if (SDL_LockYUVOverlay(m_pOverlay) < 0) return;
  // YV12 keeps V before U: swap the chroma planes so a YUV 4:2:0 scaler fills it.
  uint8_t* const planes[3] = {m_pOverlay->pixels[0], m_pOverlay->pixels[2], m_pOverlay->pixels[1]};
  const int strides[3] = {m_pOverlay->pitches[0], m_pOverlay->pitches[2], m_pOverlay->pitches[1]};
  const bool scaled = Scale(picture, planes, strides);
  SDL_UnlockYUVOverlay(m_pOverlay);
  if (!scaled) return;
  SDL_Rect rect{0, 0, static_cast<Uint16>(m_nModeW), static_cast<Uint16>(m_nModeH)};
  SDL_DisplayYUVOverlay(m_pOverlay, &rect);
  if (m_pDrawn) m_pDrawn->fetch_add(1, std::memory_order_relaxed);
}

void Preview::StopSdl() {
  m_pPreviewScaleCtx.reset();
  m_nSrcFormat = -1;
  if (m_pWindow) {
    // The slot keeps the last picture, as the host window keeps what SDL drew.
    if (m_pShowing) m_pShowing->store(false, std::memory_order_release);
    return;
  }
  if (!m_bStarted) return;
  // SDL's shut-down frees the screen surface but not the overlay.
  if (m_pOverlay) SDL_FreeYUVOverlay(m_pOverlay);
  SDL_Quit();
  m_pScreen = nullptr;
  m_pOverlay = nullptr;
  m_bStarted = false;
  if (m_pShowing) m_pShowing->store(false, std::memory_order_release);
}

}  // namespace tovanta
