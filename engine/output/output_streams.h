// The writing side of each output stream: its filter or conversion, its encoder, its
// output stream and its counters. (The decoders belong to the reading side, where each
// stream ends on the output's timeline to the timeline.)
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

struct OutputStream {
  CodecContextPtr m_encoder;     // null where the AMR-NB encoder takes the audio
  AVStream* m_output = nullptr;  // owned by the output context; null: no stream of this kind
  const char* m_encodeStep = "";  // the step named when the encoder fails
  int64_t m_packetsWritten = 0;   // packets the muxer took for m_output
  int64_t m_framesReceived = 0;   // frames the decoder gave the conversion thread
};

// Video ticks are periods of the encoder's time base.
struct VideoOutput : OutputStream {
  VideoOutput() { m_encodeStep = "encoding video"; }

  VideoFilter m_filter;
  // Graphs on threads of their own for pictures filtered one at a time; null: m_filter
  // filters them on the conversion thread.
  std::unique_ptr<ParallelVideoFilter> m_filters;
  // Several encoders at once, m_encoder the first of them; null: m_encoder alone. Freed
  // before the base's m_encoder, which its first worker thread uses.
  std::unique_ptr<ParallelVideoEncoder> m_parallel;
  FramePtr m_picture;  // the filter's output picture
  AVRational m_timeBase{0, 1};
  double m_sourceFramePeriod = 0.04;  // the source's, for pictures without a time
  // The container gives each picture one period whatever its time (SWF): every slot is
  // encoded, a slot without a picture of its own with the one before it (or the first).
  bool m_fillSlots = false;
  int64_t m_nextSlot = 0;  // the next slot the encoder takes
  FramePtr m_lastPicture;  // the last picture encoded, for the slots after it
};

struct AudioOutput : OutputStream {
  AudioOutput() { m_encodeStep = "encoding audio"; }

  std::unique_ptr<AmrNbEncoder> m_amrEncoder;
  AudioQueue m_queue;
  int m_sampleRate = 0;
  int m_channels = 0;
  int64_t m_samplesEncoded = 0;  // samples handed to the audio encoder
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
