// The way one input stream takes to the output: its decoder, the conversion between the
// two sides, its encoder, its output stream and its counters.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/av_raii.h"
#include "engine/output/amrnb_encoder.h"
#include "engine/output/audio_queue.h"
#include "engine/output/video_filter.h"
#include "engine/parallel/parallel_encoder.h"
#include "engine/parallel/parallel_filter.h"

namespace tovanta {

struct StreamPath {
  int m_inputIndex = -1;  // the input stream; -1 when the file uses none of this kind
  AVRational m_inputTimeBase{1, 1};  // the input stream's, kept apart from the reading thread
  CodecContextPtr m_decoder;
  CodecContextPtr m_encoder;     // null where the AMR-NB encoder takes the audio
  AVStream* m_output = nullptr;  // owned by the output context
  bool m_done = false;           // the range is covered: nothing more is encoded
  const char* m_encodeStep = "";  // the step named when the encoder fails
  int64_t m_packetsWritten = 0;   // packets the muxer took for m_output
  int64_t m_framesDecoded = 0;    // frames the decoder gave the conversion thread
  // The reading thread's: where the next packet's decoding time is expected, and the
  // latest decoding time read (microseconds, after any shift across a discontinuity).
  int64_t m_expectedDts = INT64_MIN;
  int64_t m_latestDts = INT64_MIN;

  // Nothing more is to come for the output: the stream is done or there is none.
  bool Reached() const { return !m_output || m_done; }
};

// Video ticks are periods of the encoder's time base.
struct VideoPath : StreamPath {
  VideoPath() { m_encodeStep = "encoding video"; }

  VideoFilter m_filter;
  // Graphs on threads of their own for pictures filtered one at a time; null: m_filter
  // filters them on the conversion thread.
  std::unique_ptr<ParallelVideoFilter> m_filters;
  // Several encoders at once, m_encoder the first of them; null: m_encoder alone. Freed
  // before the base's m_encoder, which its first worker thread uses.
  std::unique_ptr<ParallelVideoEncoder> m_parallel;
  FramePtr m_picture;  // the filter's output picture
  AVRational m_timeBase{0, 1};
  int64_t m_nextTick = 0;  // tick at which the next picture would start
  int64_t m_tickCap = 0;   // no picture starts at or after this tick
  double m_lastPictureTime = -1.0;
  double m_sourceFrameDuration = 0.04;
  // The container gives each picture one period whatever its time (SWF): every slot is
  // encoded, a slot without a picture of its own with the one before it (or the first).
  bool m_fillSlots = false;
  int64_t m_nextSlot = 0;  // the next slot the encoder takes
  FramePtr m_lastPicture;  // the last picture encoded, for the slots after it
};

struct AudioPath : StreamPath {
  AudioPath() { m_encodeStep = "encoding audio"; }

  std::unique_ptr<AmrNbEncoder> m_amrEncoder;
  AudioQueue m_queue;
  int m_sampleRate = 0;
  int m_channels = 0;
  int64_t m_samplesEncoded = 0;  // samples handed to the audio encoder
  int64_t m_sampleCap = 0;
  bool m_started = false;  // the first samples are queued (after the silence of a late start)
  // Where the next decoded frame is due on the conversion's clock (seconds), once known.
  double m_nextFrameTime = 0.0;
  bool m_haveNextFrameTime = false;
  // Samples still to drop from the start: the encoder's delay, where the container cannot
  // tell the player to skip it.
  int64_t m_dropAtStart = 0;
  // Added to the encoder's packet times (its time base): see KeepSlowPicturesInPlace.
  int64_t m_leadShift = 0;
  // A frame of silence goes to the encoder before the first samples, timed before them: the
  // decoder does not give out what its first packets hold (WMA: the first 2048 samples).
  bool m_leadWithSilence = false;
};

}  // namespace tovanta
