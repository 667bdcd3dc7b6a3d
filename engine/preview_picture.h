// The preview's sizes and rate, and the picture a window that paints the preview
// itself takes from the preview thread (no library headers: the job record holds it).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace tovanta {

// The preview's picture size; the progress dialog sizes its frame from it (in logical
// pixels), and it is the video mode when no other size is asked for.
inline constexpr int kPreviewWidth = 160;
inline constexpr int kPreviewHeight = 120;
// The largest video mode the preview accepts; larger requests draw at 160 x 120.
inline constexpr int kPreviewMaxSide = 4096;
// The most pictures the preview draws in a second; newer pictures replace older ones
// that have not been drawn yet.
inline constexpr int kPreviewPicturesPerSecond = 25;

// The newest preview picture for a window that paints the preview itself: 160 x 120
// planar YUV 4:2:0 (BT.601, limited range), as the overlay would hold it.
struct PreviewPicture {
  static constexpr int kChromaWidth = kPreviewWidth / 2, kChromaHeight = kPreviewHeight / 2;
  std::array<uint8_t, kPreviewWidth * kPreviewHeight> y{};
  std::array<uint8_t, kChromaWidth * kChromaHeight> u{}, v{};
};

// One picture, written by the preview thread and copied out by the window's timer.
class PreviewPictureSlot {
 public:
  // Replaces the picture and counts a new serial.
  void Publish(const PreviewPicture& picture);
  // Empties the slot (a new file, a new job) and counts a new serial.
  void Clear();
  // Changes with every Publish and Clear: a poller copies only when it moved.
  uint64_t Serial() const { return m_serial.load(std::memory_order_acquire); }
  // Copies the picture into `out`; false (and `out` left alone) when the slot is empty.
  bool Copy(PreviewPicture& out) const;

 private:
  mutable std::mutex m_mutex;
  PreviewPicture m_picture;
  bool m_full = false;
  std::atomic<uint64_t> m_serial{0};
};

}  // namespace tovanta
