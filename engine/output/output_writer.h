// The writing side of one file: the output container, its streams with their filters and
// encoders, the output file under no name until it is complete, the header, the pictures
// placed on the timeline's grid and the sound queued to it, the trailer and publishing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/av_raii.h"
#include "engine/file_failure.h"
#include "engine/job_record.h"
#include "engine/output/output_file.h"
#include "engine/output/output_name.h"
#include "engine/output/output_streams.h"
#include "engine/output/written_packets.h"
#include "engine/timeline.h"

namespace tovanta {

class OutputWriter {
 public:
  // cleanup: the job's clean-up of dead processes' temporaries (none: no clean-up).
  // plan: the file's thread counts (the job's plan for this file).
  OutputWriter(ConversionJob& job, const ThreadPlan& plan, int index, FileFailure& failure, Timeline& timeline,
               StaleTemporaryCleanup* cleanup)
      : m_job(job), m_plan(plan), m_index(index), m_failure(failure), m_timeline(timeline), m_cleanup(cleanup) {}
  // An output that was not published is removed, and the file names none.
  ~OutputWriter();
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  // What the output is made from: the input and its chosen streams' decoders (null: none
  // of that kind).
  struct Sources {
    const AVFormatContext* input = nullptr;
    const AVStream* video = nullptr;
    const AVCodecContext* videoDecoder = nullptr;
    const AVCodecContext* audioDecoder = nullptr;
  };
  // Makes the output container from the output name, its streams and encoders (their
  // threads as the job's plan says), picks a free output name, opens the output file and
  // writes the header. False when the file failed.
  bool SetUp(const Sources& sources);
  // After the timeline has its range: the streams' places on it and the container's own
  // timing rules.
  void PrepareTiming();

  // Counts a frame the decoders gave, whatever becomes of it.
  void CountFrame(bool video) { ++(video ? static_cast<OutputStream&>(m_video) : m_audio).m_framesReceived; }
  // Filters the picture at t (seconds from the origin) and encodes what the frame-rate
  // rule places. False when the file failed.
  bool OnVideoFrame(const AVFrame* frame, double t);
  // Queues the sound at t (none: untimed) after any silence before it and encodes whole
  // frames. False when the file failed.
  bool OnAudioFrame(const AVFrame* frame, std::optional<double> t);
  // Seconds of sound handed to the encoder.
  double AudioSeconds() const;

  // The end: what the filters, the sound queue and the encoders still hold goes out.
  void Drain(bool endOfInput);
  // What the output lacks to be worth keeping ("" when every stream has a packet).
  std::string MissingContent() const;
  // Writes the trailer where the output is kept, and finishes writing the file; the
  // first error (0: none).
  int Close(bool keep);
  // After Close(true): the written output file (null for a container that writes no file
  // of its own), for reading it back and publishing it (FinishedOutput); the writer then
  // leaves the output and its name to that.
  std::unique_ptr<OutputFile> HandOverFile();
  // The file already under the output name stays as this file's output (a complete one,
  // where the job skips what is done).
  void KeepExisting(const std::string& path);
  // The output name the job asked for, and the name the job set for it (its reserved
  // name); whether a stream of that kind got packets.
  const std::string& RequestedPath() const { return m_requestedPath; }
  const std::string& ChosenPath() const { return m_chosenPath; }
  bool Wrote(bool video) const {
    const OutputStream& stream = video ? static_cast<const OutputStream&>(m_video) : m_audio;
    return stream.m_output && stream.m_packetsWritten > 0;
  }
  // The packets written of the pictures (0 without them).
  int64_t VideoPacketsWritten() const { return m_video.m_output ? m_video.m_packetsWritten : 0; }
  // After Close(true): what the packets gave as they were decoded on their way into the
  // file (null where the sound is not decoded so), for the read-back.
  std::unique_ptr<WrittenPackets> TakeWrittenPackets() { return std::move(m_written); }

 private:
  bool Fail(const std::string& step, int err = 0, const std::string* library = nullptr) {
    return m_failure.Fail(step, err, library);
  }
  bool Failed() const { return m_failure.Failed(); }

  // Set-up.
  // The encoder of that name; null (and the file failed) when there is none.
  const AVCodec* FindEncoder(const char* name, int codecId, const char* kind);
  // Opens the stream's encoder and copies its parameters to the output stream.
  bool OpenEncoder(OutputStream& stream, const AVCodec* encoder, const char* kind);
  bool MakeVideoStream(const Sources& sources);
  bool MakeAudioStream(const Sources& sources);
  bool OpenOutputFile();
  // After the header: whether the audio's packets are moved past the encoder's lead-in.
  void KeepSlowPicturesInPlace();

  // Pictures.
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

  // Sound.
  bool QueueResampled(const uint8_t* const* input, int inSamples);
  // Queues that many seconds of silence and encodes what the queue then holds.
  bool QueueSilenceFor(double seconds);
  bool EncodeAudioQueue(bool final);
  // One frame of silence timed just before the first samples (m_leadWithSilence).
  bool EncodeLeadingSilence();
  bool EncodeAmrFrame(const AVFrame* frame);

  // Encoding and writing.
  bool EncodeAndWrite(OutputStream& stream, const AVFrame* frame);
  bool WritePacket(AVPacket* packet, AVRational from, OutputStream& stream);

  ConversionJob& m_job;
  const ThreadPlan& m_plan;
  const int m_index;
  FileFailure& m_failure;
  Timeline& m_timeline;
  StaleTemporaryCleanup* const m_cleanup;

  // The file the output is written into; it outlives the muxer that writes through it.
  std::unique_ptr<OutputFile> m_outputFile = std::make_unique<OutputFile>();
  OutputContextPtr m_output;
  VideoOutput m_video;
  AudioOutput m_audio;
  PacketPtr m_packet;
  // The packets decoded as they are written, where the output is read back.
  std::unique_ptr<WrittenPackets> m_written;

  std::string m_requestedPath;  // the output name the job asked for
  std::string m_chosenPath;     // the name the job set for it (its reserved name)
  bool m_outputCreated = false;  // m_outputFile holds the output (a container that writes a file)
  bool m_handedOver = false;     // the output went to HandOverFile: not ours to remove
};

}  // namespace tovanta
