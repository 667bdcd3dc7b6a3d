// The live preview: every decoded picture, squeezed to 160 x 120, drawn with SDL 1.2
// as a YV12 overlay into the window named by SDL_WINDOWID (or a window of its own).
#pragma once

#include <atomic>

#include "engine/av_raii.h"

struct SDL_Surface;
struct SDL_Overlay;

namespace tovanta {

// The preview's picture size; the progress dialog sizes its frame from it.
inline constexpr int kPreviewWidth = 160;
inline constexpr int kPreviewHeight = 120;

class Preview {
 public:
  // 'showing' is raised while SDL is up, so others can wait until the host window is
  // no longer drawn into.
  explicit Preview(std::atomic<bool>* showing = nullptr) : m_pShowing(showing) {}
  ~Preview() { Stop(); }
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Starts SDL and the 160 x 120 mode. Returns false (and leaves nothing started)
  // when SDL cannot start or the mode cannot be set: the file then converts without
  // preview. A missing overlay also leaves the preview off.
  bool Start();
  // Shows one decoded picture (the scaler is made at the first picture).
  void Show(const AVFrame* picture);
  // Shuts SDL down; harmless when not started.
  void Stop();
  bool Active() const { return m_pOverlay != nullptr; }

 private:
  SDL_Surface* m_pScreen = nullptr;
  SDL_Overlay* m_pOverlay = nullptr;
  SwsPtr m_pPreviewScaleCtx;
  int m_nSrcW = 0, m_nSrcH = 0, m_nSrcFormat = -1;
  bool m_bStarted = false;
  std::atomic<bool>* m_pShowing = nullptr;
};

}  // namespace tovanta
