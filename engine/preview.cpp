#include "engine/preview.h"

#include <SDL/SDL.h>

#include <cstdlib>

#include "engine/av_util.h"

namespace tovanta {

bool Preview::Start() {
  Stop();
  // Without a driver choice SDL 1.2 may fall back to drawing on the terminal.
  setenv("SDL_VIDEODRIVER", "x11", 0);
  // Timer and video; no parachute: SDL must not take over the process's crash signals.
  // The preview plays no sound, so the audio subsystem stays off (it would only fail,
  // noisily, on machines without a sound device).
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) return false;
  m_bStarted = true;
  if (m_pShowing) m_pShowing->store(true, std::memory_order_release);
  m_pScreen = SDL_SetVideoMode(kPreviewWidth, kPreviewHeight, 0, 0);
  if (!m_pScreen) {
    Stop();
    return false;
  }
  m_pOverlay = SDL_CreateYUVOverlay(kPreviewWidth, kPreviewHeight, SDL_YV12_OVERLAY, m_pScreen);
  return true;
}

void Preview::Show(const AVFrame* picture) {
  if (!m_pOverlay || !picture) return;
  if (!m_pPreviewScaleCtx || picture->width != m_nSrcW || picture->height != m_nSrcH ||
      picture->format != m_nSrcFormat) {
    m_pPreviewScaleCtx = MakeScaler(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                    kPreviewWidth, kPreviewHeight, AV_PIX_FMT_YUV420P);
    m_nSrcW = picture->width;
    m_nSrcH = picture->height;
    m_nSrcFormat = picture->format;
    if (!m_pPreviewScaleCtx) return;
  }
  if (SDL_LockYUVOverlay(m_pOverlay) < 0) return;
  // YV12 keeps V before U: swap the chroma planes so a YUV 4:2:0 scaler fills it.
  uint8_t* planes[4] = {m_pOverlay->pixels[0], m_pOverlay->pixels[2], m_pOverlay->pixels[1], nullptr};
  int strides[4] = {m_pOverlay->pitches[0], m_pOverlay->pitches[2], m_pOverlay->pitches[1], 0};
  sws_scale(m_pPreviewScaleCtx.get(), picture->data, picture->linesize, 0, picture->height, planes, strides);
  SDL_UnlockYUVOverlay(m_pOverlay);
  SDL_Rect rect{0, 0, kPreviewWidth, kPreviewHeight};
  SDL_DisplayYUVOverlay(m_pOverlay, &rect);
}

void Preview::Stop() {
  m_pPreviewScaleCtx.reset();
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
