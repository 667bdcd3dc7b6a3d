// The audio between decoder and encoder: the resampler brings the decoded samples to the
// output format, a sample queue holds them, and frames of the encoder's size are cut off
// its front.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/av_raii.h"

namespace tovanta {

class AudioQueue {
 public:
  AudioQueue() = default;
  ~AudioQueue();
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;

  // The output format.
  struct Format {
    AVSampleFormat m_sampleFormat = AV_SAMPLE_FMT_NONE;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_frameSize = 0;  // samples per encoder frame; 0 for encoders that take any size
    bool m_padShortFrame = false;  // a short last frame is filled up with silence
  };

  // Each step returns false on failure; FailedStep() and FailedCode() then say which step
  // failed and with what library code.

  // Makes the queue and its frame, then the resampler from the decoder's format.
  bool Open(const Format& format, const AVCodecContext* decoder);
  // Makes the resampler follow a decoded frame whose format, rate or channel layout differs
  // from what it takes (decoders may change them mid-stream): what the old one still holds
  // is queued first, within 'allowed' as Resample. A frame with no samples to take (no
  // channels or no rate) is left to the caller: Accepts() says whether to resample it.
  bool FollowInput(const AVFrame* frame, int64_t allowed, bool* full);
  static bool Accepts(const AVFrame* frame);
  // Resamples inSamples (null input: what the resampler still holds) and queues no more
  // than 'allowed' samples in all; *full is set when that limit cut the block.
  bool Resample(const uint8_t* const* input, int inSamples, int64_t allowed, bool* full);
  // Queues that many samples of silence, no more than 'allowed' in all (as Resample).
  bool QueueSilence(int64_t samples, int64_t allowed, bool* full);
  // Drops up to that many samples from the front of the queue; returns how many went.
  int64_t Drop(int64_t samples);
  // How many samples the next frame takes: 0 while a frame-sized encoder waits for a
  // whole frame (a final call takes the rest) or when nothing is queued.
  int NextFrameSamples(bool final) const;
  // Moves that many samples into the encoder frame and returns it; null on failure.
  AVFrame* ReadFrame(int samples);

  bool HasResampler() const { return m_resampler != nullptr; }
  const char* FailedStep() const { return m_failedStep; }
  int FailedCode() const { return m_failedCode; }

 private:
  bool Failed(const char* step, int code);
  bool MakeResampler(const AVChannelLayout& layout, AVSampleFormat format, int rate);
  // Gives back as much of a normalised downmix's lost level as the frame's peaks (and
  // those of the frame after it, still queued) allow.
  bool RestoreMixLevel(AVFrame* frame, int samples);
  int FrameSamples() const;
  void FreeBuffer();

  Format m_format;
  SwrPtr m_resampler;
  // What the resampler takes.
  AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
  int m_inRate = 0;
  AVChannelLayout m_inLayout{};
  uint8_t** m_buffer = nullptr;  // planes of m_bufferCapacity samples
  int m_bufferCapacity = 0;
  AudioFifoPtr m_fifo;
  FramePtr m_frame;
  // A downmix to float samples: the resampler's matrix is normalised (no output sample
  // above the loudest input one) and up to m_mixLevel of the level it took away is given
  // back, less where the peaks would pass full scale. 0: no such downmix.
  double m_mixLevel = 0.0;
  double m_mixGain = HUGE_VAL;  // the gain at the end of the last frame read (at first: all of it)
  FramePtr m_lookAhead;    // the next frame's samples, peeked from the queue
  const char* m_failedStep = "";
  int m_failedCode = 0;
};

}  // namespace tovanta
