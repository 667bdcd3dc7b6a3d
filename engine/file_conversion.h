// One file of a job, in three parts with one owner each: the input reader (its thread:
// demux, decode, the stop check; engine/input/), the timeline (the timing rules, plain
// numbers; timeline.h) and the output writer (filters, encoders, muxing, publishing;
// engine/output/). This object wires them: set-up (conversion_setup.cpp), and the loop
// that hands each decoded frame to the writer, the progress and the preview
// (conversion_loop.cpp). Everything made for the file is released when it goes away.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/file_failure.h"
#include "engine/input/input_reader.h"
#include "engine/job_record.h"
#include "engine/output/finished_output.h"
#include "engine/output/output_writer.h"
#include "engine/preview.h"
#include "engine/timeline.h"

namespace tovanta {

// The thread counts of file 'index' of the job: the job's plan, with the counts of the
// batch's last files where fewer are left to start than convert at once.
ThreadPlan FilePlan(const ConversionJob& job, int index);

class FileConversion {
 public:
  // cleanup: the job's clean-up of dead processes' temporaries (none: no clean-up).
  FileConversion(ConversionJob& job, int index, StaleTemporaryCleanup* cleanup = nullptr);
  ~FileConversion();
  FileConversion(const FileConversion&) = delete;
  FileConversion& operator=(const FileConversion&) = delete;

  // Opens the input and its decoders, makes the output streams and encoders, picks a
  // free output name and writes the header. False when the file failed, or was skipped.
  bool SetUp();
  // Seeks to the trim start, converts until the range is covered, the input ends, a
  // write fails or a stop is requested, then finishes writing the output (a failed file
  // gets its result here).
  void Convert();
  // The written output, still to be read back and named (null where there is none: the
  // file failed, was skipped or stopped before it had anything of every stream). Its Run
  // sets the file's status.
  std::unique_ptr<FinishedOutput> TakeFinishedOutput() { return std::move(m_finished); }

 private:
  bool Fail(const std::string& step, int err = 0, const std::string* library = nullptr) {
    return m_failure.Fail(step, err, library);
  }
  bool Failed() const { return m_failure.Failed(); }

  // Hands what the reading thread decodes to the writer until the range is covered, the
  // input ends, a step fails or a stop is requested; true when the input ended.
  bool ConvertPackets();
  // The end item: a refused further file, a read error or a short end fails the file.
  void CheckEnd(const DecodedQueue::Item& end);
  bool OnVideoFrame(const AVFrame* frame);
  bool OnAudioFrame(const AVFrame* frame);
  void Finish(bool endOfInput);
  // What the output must hold: its streams, and the source seconds each covered.
  ReadBackExpectation ExpectedOutput() const;
  // Where the job skips complete outputs: true when the output name already holds one
  // for this file's range (the file is then done, that output named).
  bool SkipCompleteOutput();

  // The file's progress into its slot (percent: that instead of the timeline's).
  void ReportProgress(std::optional<int32_t> percent = std::nullopt);
  // True while this file is the first unfinished one of the list: only that file shows
  // its streams in the record and its pictures.
  bool FirstUnfinished() const;
  // True while this file is the first of the list still converting: only that file
  // shows its pictures (the files before it may still be reading their outputs back).
  bool FirstConverting() const;
  // Hands the picture to the preview; the preview starts when the file is the first
  // one still converting (at once, or later when the files before it end converting).
  void ShowPreview(const AVFrame* frame);

  ConversionJob& m_job;
  const int m_index;
  const ThreadPlan m_plan;  // the job's plan with this file's thread counts
  FileFailure m_failure;
  Timeline m_timeline;
  OutputWriter m_writer;
  InputReader m_reader;
  Preview m_preview;
  std::unique_ptr<FinishedOutput> m_finished;  // the written output, from Finish

  int64_t m_readPosition = -1;  // input bytes read, as of the frame being converted
  bool m_previewTried = false;  // the preview was started for this file (once at most)
};

}  // namespace tovanta
