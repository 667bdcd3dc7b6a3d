// Several encoders of the same settings for one video output, for codecs whose encoder
// runs on one core. The pictures come in closed groups (no B-frames, a key frame every
// gop_size pictures), so whole groups go to different encoders at once; their packets
// come back in picture order with continuous timestamps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/av_raii.h"

namespace tovanta {

// Everything the engine sets on a video encoder before it opens it. The single encoder and
// each of several encoders for one output get their settings from here alone, so a
// setting added once reaches them all.
struct VideoEncoderSettings {
  int64_t bitRate = 0;
  int width = 0, height = 0;
  AVRational timeBase{0, 1}, frameRate{0, 1};
  int gopSize = 12;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
  int maxBFrames = 0;
  int threads = 0;  // 0: the library's automatic count
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVRational sampleAspect{1, 1};
  int mbDecision = 0;  // FF_MB_DECISION_SIMPLE, the library's default
  bool globalHeader = false;  // the container keeps the headers (AVFMT_GLOBALHEADER)
  // The H.264 rate control's limits, where set.
  struct RateLimits {
    int meRange = 16, maxQdiff = 4, qmin = 10, qmax = 51, keyintMin = 25;
    float qcompress = 0.6f;
  };
  std::optional<RateLimits> rateLimits;

  void ApplyTo(AVCodecContext* encoder) const;
};

class ParallelVideoEncoder {
 public:
  ParallelVideoEncoder() = default;
  ~ParallelVideoEncoder();
  ParallelVideoEncoder(const ParallelVideoEncoder&) = delete;
  ParallelVideoEncoder& operator=(const ParallelVideoEncoder&) = delete;

  // True for the native encoders that run on one core and code closed groups without
  // B-frames: those whose output several encoders can share.
  static bool TakesSeveral(int codecId);

  // first: the encoder opened with 'settings', which stays the caller's but is used only
  // from here from now on. Opens instances - 1 more encoders with the same settings (one
  // thread each) and starts one worker thread for each. Returns 0, or a negative error
  // code (AVERROR(EINVAL) when the encoders' headers differ): the caller then keeps the
  // single encoder, as it was.
  int Open(AVCodecContext* first, const VideoEncoderSettings& settings, int instances);
  int Instances() const { return static_cast<int>(m_workers.size()); }
  // Encoder i of the instances (0 the caller's own).
  const AVCodecContext* Encoder(int i) const { return m_workers[static_cast<size_t>(i)]->encoder; }

  // Takes a picture (its pts in the encoder time base, increasing); null ends the input
  // and waits until every encoder has given all it holds. May wait while the encoders
  // are busy (the queues are bounded). Returns 0 or a negative error code.
  int Send(const AVFrame* frame);
  // The next packet in picture order: 0, AVERROR(EAGAIN) (not ready yet), AVERROR_EOF
  // (all written after the end) or an encoder's error.
  int Receive(AVPacket* packet);

 private:
  struct Item {
    FramePtr frame;      // null: the end of the group
    int64_t group = -1;  // -1 with a null frame: flush the encoder and end
    bool warmUp = false;  // encoded only to teach the rate control; its packets are dropped
  };
  struct Worker {
    CodecContextPtr owned;  // null for the first encoder, which the caller owns
    AVCodecContext* encoder = nullptr;
    std::deque<Item> queue;
    int queuedFrames = 0;
    std::condition_variable wake;  // items queued or stopping
    std::thread thread;
  };
  struct Group {
    std::vector<PacketPtr> packets;
    int frames = 0;  // pictures sent into the group
    bool closed = false;  // every picture of the group was sent
    bool done = false;    // every packet of the group is in
  };

  // A group a worker has begun and not finished, on the worker's own clock.
  struct OpenGroup {
    int64_t seq = 0;
    int64_t offset = 0;     // output time minus the encoder's time
    int64_t localLast = 0;  // the encoder's time of its last picture so far
  };

  void Run(Worker& worker);
  void Encode(Worker& worker);  // Run's work, which may throw for want of memory
  // Finishes a worker's open groups whose packets are all in (all of them at the end);
  // with m_mutex held. A finished group leaves the worker's list at once.
  void Settle(std::deque<OpenGroup>& open, bool end);
  Group& GroupAt(int64_t seq);  // with m_mutex held
  void Stop();

  std::vector<std::unique_ptr<Worker>> m_workers;
  int m_gopSize = 1;
  int m_queueLimit = 2;  // pictures queued per worker at most
  int m_warmUp = 0;      // the first pictures, which every further encoder also sees

  std::mutex m_mutex;
  std::condition_variable m_progress;  // a queue shrank, a group finished or a worker failed
  std::deque<Group> m_groups;          // from m_firstGroup on, in picture order
  int64_t m_firstGroup = 0;            // the group Receive writes from
  size_t m_nextPacket = 0;             // within m_firstGroup
  int64_t m_sendGroup = 0;             // the group Send fills
  int m_sendCount = 0;                 // pictures in it so far
  int m_finishedWorkers = 0;
  bool m_ended = false;  // Send(null) was called
  bool m_stop = false;
  int m_error = 0;
  // Output order timestamps: decode times follow the pictures written before.
  int64_t m_lastPts = AV_NOPTS_VALUE;
};

}  // namespace tovanta
