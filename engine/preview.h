// The live preview: decoded pictures, squeezed to 160 x 120, drawn with SDL 1.2 as a
// YV12 overlay into the window named by SDL_WINDOWID (or a window of its own). SDL
// stretches the overlay over the whole video mode, which is the host window's size in
// device pixels (larger than 160 x 120 on a scaled desktop).
//
// The conversion only hands its newest picture to a one-slot mailbox (a reference, no
// copy); a thread of the preview's own brings SDL up, scales and draws at most
// kPreviewPicturesPerSecond pictures a second and shuts SDL down. Every SDL call happens
// on that thread, and the conversion never waits for the display.
//
// Where SDL cannot draw into the host window (a window system other than X11), the
// preview thread puts each picture, the overlay's 160 x 120 YUV 4:2:0 contents, into a
// PreviewPictureSlot instead, at the same rate; the window polls the slot and paints
// the picture itself. Nothing here knows the window.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/av_raii.h"
#include "engine/preview_picture.h"

struct SDL_Surface;
struct SDL_Overlay;

namespace tovanta {

class Preview {
 public:
  // 'showing' is raised while SDL is up, so others can wait until the host window is
  // no longer drawn into. While 'paused' is set nothing is drawn (the last picture
  // stays). 'drawn' counts the pictures put on the screen.
  explicit Preview(std::atomic<bool>* showing = nullptr, const std::atomic<bool>* paused = nullptr,
                   std::atomic<int64_t>* drawn = nullptr)
      : m_pShowing(showing), m_pPaused(paused), m_pDrawn(drawn) {}
  ~Preview() { Stop(); }
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  // Starts the preview thread, which starts SDL and a video mode of width x height
  // (the host window's device pixels; 160 x 120 when a side is not in 1..kPreviewMaxSide).
  // Returns at once; when SDL cannot start or the mode cannot be set the thread ends and
  // the file converts without preview. A missing overlay also leaves the preview off.
  // With a `window` slot no SDL starts: the pictures go into the slot (emptied first).
  bool Start(int width = kPreviewWidth, int height = kPreviewHeight, PreviewPictureSlot* window = nullptr);
  // Hands one decoded picture to the preview (a new reference; the caller keeps its
  // frame). Replaces a picture that has not been drawn yet; never waits for drawing.
  void Show(const AVFrame* picture);
  // Ends the preview thread: the overlay is freed and SDL shut down before it returns.
  // Harmless when not started.
  void Stop();

 private:
  void Run();
  bool StartSdl();
  void Draw(const AVFrame* picture);
  // Scales the picture into the 160 x 120 planes given (the overlay's or m_picture's).
  bool Scale(const AVFrame* picture, uint8_t* const planes[3], const int strides[3]);
  void StopSdl();

  // Shared between the conversion and the preview thread, under m_mutex.
  std::mutex m_mutex;
  std::condition_variable m_wake;
  FramePtr m_pending;       // the newest picture not yet drawn (empty when none)
  bool m_hasPending = false;
  bool m_quit = false;
  std::atomic<bool> m_bRunning{false};

  // The conversion's side: the frame that takes the next reference.
  FramePtr m_incoming;

  // The preview thread's side.
  std::thread m_thread;
  FramePtr m_drawing;
  SDL_Surface* m_pScreen = nullptr;
  SDL_Overlay* m_pOverlay = nullptr;
  SwsPtr m_pPreviewScaleCtx;
  int m_nSrcW = 0, m_nSrcH = 0, m_nSrcFormat = -1;
  int m_nModeW = kPreviewWidth, m_nModeH = kPreviewHeight;  // set by Start, read by the thread
  bool m_bStarted = false;
  PreviewPictureSlot* m_pWindow = nullptr;  // set by Start: the window paints the pictures
  std::unique_ptr<PreviewPicture> m_picture;  // the thread's picture before it goes to the slot

  std::atomic<bool>* m_pShowing = nullptr;
  const std::atomic<bool>* m_pPaused = nullptr;
  std::atomic<int64_t>* m_pDrawn = nullptr;
};

}  // namespace tovanta
