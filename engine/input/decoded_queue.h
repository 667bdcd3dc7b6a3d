// Decoded pictures and sounds on their way from a file's reading thread (which reads
// and decodes) to its conversion thread (which filters, encodes and writes), in the
// order they were decoded. Each kind has a bound of its own, so the reader runs ahead
// by a few pictures at most and memory stays flat, however long the file.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "engine/av_raii.h"

namespace tovanta {

class DecodedQueue {
 public:
  enum class Kind { kVideo, kAudio, kEnd };
  struct Item {
    Kind kind = Kind::kEnd;
    FramePtr frame;            // kVideo, kAudio: the decoded frame
    // The first timed packet of the chosen streams, seconds on the source's clock, once
    // one has been read.
    bool haveFirstTime = false;
    double firstTime = 0.0;
    int64_t readPosition = -1;  // bytes of the input read when the frame came out
    // kEnd: the last item.
    bool endOfInput = false;     // the whole input was read
    int error = 0;               // a read error ended the reading
    std::string libraryMessage;  // the library's own words on that error
  };

  DecodedQueue(int videoLimit, int audioLimit) : m_videoLimit(videoLimit), m_audioLimit(audioLimit) {}
  // Sets the bounds on queued pictures and sounds (at least 1 each); only before either
  // side has started.
  void SetLimits(int videoLimit, int audioLimit) {
    m_videoLimit = std::max(videoLimit, 1);
    m_audioLimit = std::max(audioLimit, 1);
  }

  // Queues the item, waiting while its kind is at its bound (an end item never waits).
  // False, with the item dropped, once the queue is closed.
  bool Push(Item item);
  // Takes the next item, waiting for one; false when the queue is closed.
  bool Pop(Item* item);
  // Wakes both sides for good: pushes fail, pops fail, what is queued is freed.
  void Close() noexcept;

 private:
  int& CountOf(Kind kind) { return kind == Kind::kVideo ? m_videoCount : m_audioCount; }

  int m_videoLimit;
  int m_audioLimit;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Item> m_items;
  int m_videoCount = 0;
  int m_audioCount = 0;
  bool m_closed = false;
};

}  // namespace tovanta
