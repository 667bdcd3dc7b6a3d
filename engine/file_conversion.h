// One file of a job: set-up (conversion_setup.cpp), conversion loop
// (conversion_loop.cpp) and encoding, writing and finishing (output/output_writer.cpp).
// Everything made for the file is owned by this object and released when it goes away,
// in reverse order of the members below.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "engine/av_raii.h"
#include "engine/input/decoded_queue.h"
#include "engine/job_record.h"
#include "engine/output/output_file.h"
#include "engine/output/output_name.h"
#include "engine/preview.h"
#include "engine/stream_path.h"

namespace tovanta {

class FileConversion {
 public:
  // cleanup: the job's clean-up of dead processes' temporaries (none: no clean-up).
  FileConversion(ConversionJob& job, int index, StaleTemporaryCleanup* cleanup = nullptr);
  ~FileConversion();
  FileConversion(const FileConversion&) = delete;
  FileConversion& operator=(const FileConversion&) = delete;

  // Opens the input and its decoders, makes the output streams and encoders, picks a
  // free output name and writes the header. False when the file failed.
  bool SetUp();
  // Seeks to the trim start, converts until the range is covered, the input ends, a
  // write fails or a stop is requested, then finishes the output and sets the result.
  void Convert();

 private:
  // library: the library's own words on the error; null: the last it said on this thread.
  bool Fail(const std::string& step, int err = 0, const std::string* library = nullptr);
  bool Failed() const { return m_job.m_byFileStatus[m_index] == kStatusFailed; }
  static int InterruptCallback(void* opaque);

  // Set-up.
  bool OpenInput();
  // Opens the input file and reads its stream information into m_input.
  bool OpenInputContext();
  // The encoder of that name; null (and the file failed) when there is none.
  const AVCodec* FindEncoder(const char* name, int codecId, const char* kind);
  // Opens the path's encoder and copies its parameters to the output stream.
  bool OpenEncoder(StreamPath& path, const AVCodec* encoder, const char* kind);
  bool MakeVideoStream();
  bool MakeAudioStream();
  bool OpenOutputFile();
  // After the header: whether the audio's packets are moved past the encoder's lead-in.
  void KeepSlowPicturesInPlace();

  // Conversion loop.
  // Moves to the trim start; where the input cannot seek, reads it again from the
  // beginning and drops what lies before the start. False when the file failed.
  bool SeekToStart(double start);
  // Converts what the reading thread decodes until the range is covered, the input ends,
  // a step fails or a stop is requested; true when the input ended.
  bool ConvertPackets();
  // The reading thread: reads packets and decodes them into m_decoded, in order, until
  // the input ends, a read fails, a stop is requested (the decoders' last frames then
  // follow) or the conversion thread halts it; an end item closes what it queues.
  void ReadAndDecode(bool haveOrigin, double origin);
  // Sends the packet (null: the end of the stream) to the path's decoder and queues every
  // frame it gives; false when the queue was closed.
  bool DecodeInto(StreamPath& path, const AVPacket* packet, DecodedQueue::Kind kind);
  // Keeps one timeline across a jump of the timestamps (recordings joined end to end) in
  // a container that allows such jumps: the packet and all after it are shifted.
  void FollowDiscontinuity(StreamPath& path, AVPacket* packet);
  // Halts the reading thread and waits for it.
  void StopReader();
  bool RangeCovered() const;
  // At the end of the input: true, with the reason, when the source ended more than a
  // second before the length the list showed (or the range's end, when that comes first)
  // and holds nothing more to read (a file cut short; one still growing is not).
  bool EndedShort(std::string* reason) const;
  void UpdateProgress();
  // True while this file is the first unfinished one of the list: only that file shows
  // its percentage in m_nFileProgress, its streams in the record and its pictures.
  bool FirstUnfinished() const;
  // Hands the picture to the preview; the preview starts when the file is the first
  // unfinished one (at once, or later when the files before it end).
  void ShowPreview(const AVFrame* frame);
  bool OnVideoFrame(const AVFrame* frame);
  // The frame-rate rule: the output slot of a picture at time t (seconds from the
  // origin), or -1 when the picture is dropped (too early, or past the range).
  int64_t PlaceOnGrid(double t);
  // Encodes a finished picture at its slot (picture->pts); where every slot needs one,
  // the slots before it first.
  bool EncodePicture(AVFrame* picture);
  // Encodes 'with' at every slot from the next one up to (not including) 'until'.
  bool FillSlots(int64_t until, AVFrame* with);
  // Where every slot needs a picture: the last one goes on while the sound runs on
  // without pictures (a still, sound that outlasts its pictures); all: up to its end.
  bool KeepPicturesWithSound(bool all);
  // Encodes the filter's finished pictures, each placed by the frame-rate rule.
  bool EncodeFiltered();
  // Encodes the parallel graphs' pictures in order: those finished (all: every one sent).
  bool EncodeParallelFiltered(bool all);
  // Takes what a deinterlacing graph or the parallel graphs still hold.
  bool FlushVideoFilter();
  bool OnAudioFrame(const AVFrame* frame);
  bool QueueResampled(const uint8_t* const* input, int inSamples);
  // Before the first samples: silence for the time the audio starts after the origin.
  bool QueueLeadingSilence(const AVFrame* frame);
  // Sound that resumes after a gap in its timestamps: silence for the gap.
  bool QueueGapSilence(const AVFrame* frame);
  // Queues that many seconds of silence and encodes what the queue then holds.
  bool QueueSilenceFor(double seconds);

  // Encoding and writing.
  bool EncodeAndWrite(StreamPath& path, const AVFrame* frame);
  bool EncodeAudioQueue(bool final);
  // One frame of silence timed just before the first samples (m_leadWithSilence).
  bool EncodeLeadingSilence();
  bool EncodeAmrFrame(const AVFrame* frame);
  bool WritePacket(AVPacket* packet, AVRational from, StreamPath& path);
  // What the output lacks to be worth keeping ("" when every stream has a packet).
  std::string MissingContent() const;
  void Finish(bool endOfInput);
  // Gives the finished temporary its final name; false (and the file failed) when it cannot.
  bool Publish();

  ConversionJob& m_job;
  const int m_index;
  StaleTemporaryCleanup* const m_cleanup;

  // The file the output is written into; it outlives the muxer that writes through it.
  OutputFile m_outputFile;
  InputContextPtr m_input;
  OutputContextPtr m_output;
  VideoPath m_video;
  AudioPath m_audio;
  PacketPtr m_inputPacket;  // the reading thread's
  PacketPtr m_outputPacket;
  Preview m_preview;

  std::string m_requestedPath;  // the output name the job asked for
  bool m_outputCreated = false;  // m_outputFile holds the output (a container that writes a file)
  bool m_published = false;     // the output has its final name and stays

  // Timing.
  bool m_bounded = true;          // false: convert to the end of the input
  double m_progressSpan = 0.0;    // the length the percentage is counted against
  double m_origin = 0.0;          // source time where conversion began, seconds
  bool m_haveOrigin = false;
  // The seek failed and the input is read from its beginning: what lies before m_origin
  // (the trim start) is dropped.
  bool m_discardBeforeStart = false;

  // Decoded frames from the reading thread: a picture or two ahead at most (each held
  // picture makes the decoder allocate another), as ConvertPackets sets.
  DecodedQueue m_decoded{1, 64};
  std::thread m_reader;
  std::atomic<bool> m_readerHalt{false};  // the conversion thread needs nothing more read
  std::atomic<bool> m_readerOutOfMemory{false};  // the reading thread could not have memory
  // What the reading thread knows when it queues the current frame.
  bool m_readerHaveOrigin = false;
  double m_readerOrigin = 0.0;
  // The shift of every timestamp read since the last discontinuity, microseconds.
  int64_t m_timestampShift = 0;
  // The latest packet end the reading thread has read, seconds on the source's clock;
  // read by the conversion thread after the end item.
  bool m_readerReached = false;
  double m_readerEnd = 0.0;
  int64_t m_readPosition = -1;  // input bytes read, as of the frame being converted
  int64_t m_inputSize = -1;     // the input's size in bytes, -1 when unknown

  bool m_looping = false;  // the conversion loop runs: a stop interrupts reads
  bool m_previewTried = false;  // the preview was started for this file (once at most)
};

}  // namespace tovanta
