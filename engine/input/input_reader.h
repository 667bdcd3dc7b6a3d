// The reading side of one file: opens the input and its decoders, moves to the trim
// start, and on a thread of its own reads packets, follows timestamp jumps, decodes and
// queues the frames in order, until the input ends, a read fails, a stop is requested
// (the decoders' last frames then follow) or the conversion thread halts it.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "engine/av_raii.h"
#include "engine/file_failure.h"
#include "engine/input/decoded_queue.h"
#include "engine/job_record.h"
#include "engine/timeline.h"

namespace tovanta {

class InputReader {
 public:
  InputReader(ConversionJob& job, FileFailure& failure) : m_job(job), m_failure(failure) {}
  ~InputReader() { Stop(); }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Opens the file and reads its stream information, then chooses the streams to convert
  // (no pictures for an audio-only type). False when the file failed.
  bool Open(const std::string& path, bool audioOnly);
  // Opens a decoder with that many threads for each chosen stream.
  bool OpenDecoders(int threads);
  // Moves to the trim start and tells the timeline where conversion begins: from the
  // beginning the earliest start of the chosen streams; where the input cannot seek, it
  // is read again from its beginning and what lies before the start is dropped.
  bool SeekToStart(double start, Timeline& timeline);

  // Starts the reading thread; at most that many pictures and sounds wait in the queue.
  // False when the file failed (its thread could not start).
  bool Start(int pictures, int sounds);
  // The next decoded frame or the end item; false once the reading has been halted.
  bool Next(DecodedQueue::Item* item) { return m_decoded.Pop(item); }
  // Halts the reading thread and waits for it.
  void Stop();
  // The reading thread could not have memory.
  bool OutOfMemory() const { return m_outOfMemory.load(std::memory_order_relaxed); }

  const AVFormatContext* Context() const { return m_input.get(); }
  int VideoIndex() const { return m_video.index; }
  int AudioIndex() const { return m_audio.index; }
  const AVStream* VideoStream() const { return m_video.index >= 0 ? m_input->streams[m_video.index] : nullptr; }
  const AVCodecContext* VideoDecoder() const { return m_video.decoder.get(); }
  const AVCodecContext* AudioDecoder() const { return m_audio.decoder.get(); }
  // A frame's timestamp on the source's clock, seconds; none when it has none.
  std::optional<double> SourceTime(DecodedQueue::Kind kind, const AVFrame* frame) const;
  // The input's length in seconds as its header and index tell (0 unknown).
  double StatedLength();
  // The input's size in bytes (-1 unknown), once the reading has started.
  int64_t InputSize() const { return m_inputSize; }
  // A playlist asked for a file outside its folder.
  bool RefusedAFile() const;
  // What the reading found at the end of the input, for the check of a short end.
  InputEndFacts EndFacts(double listed, double rangeEnd) const;
  // How much of a chosen stream was read, on the source's clock (after any shift across
  // a timestamp jump): the earliest start and latest end of its packets, and for sound
  // the seconds its decoded samples last (raw AAC that changes its rate lasts that,
  // whatever its packets' guessed times say). Read after the end item.
  struct ReadExtent {
    bool any = false;
    double start = 0.0, end = 0.0;
    double decodedSeconds = 0.0;
  };
  const ReadExtent& Extent(DecodedQueue::Kind kind) const {
    return kind == DecodedQueue::Kind::kVideo ? m_video.extent : m_audio.extent;
  }

 private:
  struct InputStream {
    int index = -1;  // the input stream; -1 when the file uses none of this kind
    AVRational timeBase{1, 1};  // the input stream's, kept apart from the reading thread
    CodecContextPtr decoder;
    ReadExtent extent;  // the reading thread's
  };

  bool OpenContext(const std::string& path);
  static int InterruptCallback(void* opaque);
  void ReadAndDecode();
  // Sends the packet (null: the end of the stream) to the stream's decoder and queues
  // every frame it gives; false when the queue was closed.
  bool DecodeInto(InputStream& stream, const AVPacket* packet, DecodedQueue::Kind kind);
  // Keeps one timeline across a jump of the timestamps (recordings joined end to end) in
  // a container that allows such jumps: the packet and all after it are shifted.
  void FollowDiscontinuity(const InputStream& stream, TimestampJoin::Stream which, AVPacket* packet);
  // Queues the end item: the decoders' last frames first where the input ended or a stop came.
  void DrainAndEnd(bool endOfInput);
  void EndWithError(int error, std::string libraryMessage = std::string());

  ConversionJob& m_job;
  FileFailure& m_failure;
  std::string m_path;
  bool m_audioOnly = false;

  InputContextPtr m_input;
  InputStream m_video;
  InputStream m_audio;
  PacketPtr m_packet;  // the reading thread's

  // Decoded frames for the conversion thread: a picture or two ahead at most (each held
  // picture makes the decoder allocate another), as Start sets from the job's plan.
  DecodedQueue m_decoded{1, 64};
  std::thread m_thread;
  bool m_looping = false;  // the reading runs: a stop interrupts reads
  std::atomic<bool> m_halt{false};  // the conversion thread needs nothing more read
  std::atomic<bool> m_outOfMemory{false};
  int64_t m_inputSize = -1;

  // The reading thread's: the shift across timestamp jumps, the first timed packet of
  // the chosen streams (source seconds), and the latest packet end read (seconds on the
  // source's clock, read by the conversion thread after the end item).
  TimestampJoin m_join;
  bool m_haveFirstTime = false;
  double m_firstTime = 0.0;
  bool m_reachedAny = false;
  double m_reachedEnd = 0.0;
};

}  // namespace tovanta
