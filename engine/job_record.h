// The one engine object, the conversion job: job record, probe results and progress record.
//
// The user-interface thread writes the job fields before it starts the worker and
// afterwards touches only m_bStop and m_bStopPreview. During a job the worker (and its
// file threads, when several files convert at once) alone writes the statuses,
// m_nCurrentFile, the progress and m_outputFiles. m_nCurrentFile is the first unfinished
// file of the list: every status below it is final before it is published (release);
// readers load m_nCurrentFile (acquire) before they read statuses below it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/output_name.h"
#include "engine/output/read_back.h"
#include "engine/preview_picture.h"
#include "engine/thread_plan.h"

namespace tovanta {

// Codec identifiers: the libavcodec enumerators of this build (AVCodecID values),
// stored as 32-bit integers. XVID has no enumerator of its own in current libavcodec;
// it gets a private value here and is encoded by the Xvid encoder registered under MPEG-4.
namespace codec {
inline constexpr int32_t kNone = 0;
inline constexpr int32_t kMPEG1VIDEO = 1;
inline constexpr int32_t kMPEG2VIDEO = 2;
inline constexpr int32_t kH263 = 4;
inline constexpr int32_t kRV20 = 6;
inline constexpr int32_t kMJPEG = 7;
inline constexpr int32_t kMPEG4 = 12;
inline constexpr int32_t kMSMPEG4V3 = 16;
inline constexpr int32_t kWMV1 = 17;
inline constexpr int32_t kWMV2 = 18;
inline constexpr int32_t kFLV1 = 21;
inline constexpr int32_t kDVVIDEO = 24;
inline constexpr int32_t kH264 = 27;
inline constexpr int32_t kXVID = 0x58564944;  // 'XVID'
inline constexpr int32_t kPCM_S16LE = 0x10000;
inline constexpr int32_t kAMR_NB = 0x12000;
inline constexpr int32_t kMP2 = 0x15000;
inline constexpr int32_t kMP3 = 0x15001;
inline constexpr int32_t kAAC = 0x15002;
inline constexpr int32_t kAC3 = 0x15003;
inline constexpr int32_t kWMAV1 = 0x15007;
inline constexpr int32_t kWMAV2 = 0x15008;
}  // namespace codec

// Per-file status bytes.
inline constexpr uint8_t kStatusPending = 0xFF;
inline constexpr uint8_t kStatusConverted = 1;
inline constexpr uint8_t kStatusFailed = 2;

// The reason of a file that failed because memory (or a thread) could not be had.
inline constexpr const char* kOutOfMemory = "内存不足";

// Capacity of the per-file arrays; a job holds at most this many files.
inline constexpr int kMaxFiles = 9999;

// Probe results.
inline constexpr int kProbeOk = 0;
inline constexpr int kProbeCannotOpen = -1;
inline constexpr int kProbeNoStreamInfo = -2;
inline constexpr int kProbeNoVideoDecoder = -4;
inline constexpr int kProbeVideoDecoderFailed = -5;

// How a picture is brought to the chosen frame size (the output always has that size and
// square pixels): fit shows all of it in its true shape with black bars where it does not
// fill the frame; fill covers the frame in its true shape and crops what lies outside;
// stretch scales it to the frame whatever its shape.
enum class PictureShape { kFit, kFill, kStretch };

// The library's marker for a missing time (smallest 64-bit signed number).
inline constexpr int64_t kNoTime = INT64_MIN;

// Where one file of a job stands.
enum class FileState : uint8_t {
  kWaiting,     // not started
  kSettingUp,   // opening the input, making the output
  kConverting,  // converting: percent and secondsDone move
  kConverted,   // ended, its output complete (status 1)
  kFailed,      // ended without a usable output (status 2)
  kStopped,     // ended by a stop before its range was covered
};
inline bool FileEnded(FileState s) {
  return s == FileState::kConverted || s == FileState::kFailed || s == FileState::kStopped;
}

// One file's progress, written by the thread converting it.
struct FileProgressSlot {
  FileState state = FileState::kWaiting;
  int32_t percent = -1;        // of secondsTotal; -1 before it starts, 100 once it has ended
  double secondsDone = 0.0;    // source seconds converted so far
  double secondsTotal = 0.0;   // source seconds the file converts (its range; 0 unknown)
  bool skipped = false;        // ended converted without converting: its complete output was there
};

// The job's progress at one moment.
struct ProgressSnapshot {
  std::vector<FileProgressSlot> files;  // one per file of the job, in list order
  int fileCount = 0;
  int ended = 0, converted = 0, failed = 0, stopped = 0, running = 0;
  double secondsDone = 0.0;   // over every file (an ended file counts its whole range)
  double secondsTotal = 0.0;  // over every file whose range is known
};

class ConversionJob {
 public:
  ConversionJob();
  virtual ~ConversionJob();
  ConversionJob(const ConversionJob&) = delete;
  ConversionJob& operator=(const ConversionJob&) = delete;

  // Starts ConvertThreadProc on a new thread for the job now in the record. Waits for
  // an earlier worker first, so two jobs never overlap.
  void StartWorker();
  // Blocks until the worker (if any) has ended; its last output has its trailer then.
  void WaitForWorker();
  // Waits at most timeoutMs for the worker to end; true when no worker runs (then
  // WaitForWorker returns at once). Pollers use it so they notice the end at once.
  bool WaitForWorkerFor(int timeoutMs);
  // Blocks until the worker has shut its preview down (at most timeoutMs); true when it
  // has. The stop sequence calls this before it lets the preview window go.
  bool WaitForPreviewClosed(int timeoutMs) const;
  // True while the worker's preview (SDL) is up.
  std::atomic<bool> m_bPreviewShowing{false};
  // Pictures the preview has drawn since the record was made.
  std::atomic<int64_t> m_nPreviewPicturesDrawn{0};
  // True while a started worker has not yet ended.
  bool IsWorkerRunning() const { return m_bWorkerRunning.load(std::memory_order_acquire); }

  // --- Shared record ---
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bStopPreview{false};

  // Per-file texts (the design's m_ppInputFiles, m_ppOutputFiles and m_szFailReason).
  std::vector<std::string> m_inputFiles;   // UTF-8 paths, m_nFileCount entries
  // The worker replaces entry i by the name the output is meant to get when the file is
  // set up, and by the name it was published under when the file ends; a file that leaves
  // no output (failed, or stopped before anything of every stream was written) gets "".
  std::vector<std::string> m_outputFiles;
  std::vector<std::string> m_failReasons;  // per file: why it failed ("" otherwise)
  // Per file: the library's code (AVERROR, AVERROR(errno) for the system's) behind its
  // reason, for a front end to say it in its own words; 0 where none is known.
  std::vector<int> m_failCodes;

  uint8_t m_byFileStatus[kMaxFiles];
  double m_dStartTime[kMaxFiles];
  double m_dEndTime[kMaxFiles];  // a negative end means "to the end of the input"
  double m_dSpan[kMaxFiles];
  // The length the file list showed for file i (whole seconds, from the probe); negative
  // when unknown. A source that ends more than a second before it fails (it was cut).
  double m_dListedDuration[kMaxFiles];

  std::string m_probeFile;  // the file ProbeMediaFile reads (the design's m_pszProbeFile)
  // Why the last ProbeMediaFile failed, for the front end to show beside the invalid
  // file ("No such file or directory", "Permission denied", a refused pipe or device, the
  // library's reason); "" after a successful probe.
  std::string m_probeFailReason;
  int m_probeFailCode = 0;  // the code behind m_probeFailReason, as m_failCodes

  // The percentage of file m_nCurrentFile (-1 while it is being set up).
  std::atomic<int32_t> m_nFileProgress{-1};
  // The percentage of file i (-1 before it starts; 100 once it has ended, whatever its
  // result): its slot's percent.
  int32_t FileProgress(int i) const;
  void SetFileProgress(int i, int32_t percent);

  // Progress slots: each file writes only its own (state, percent, seconds done); a
  // front end takes one consistent snapshot of all of them per tick. While file i is
  // m_nCurrentFile and has not ended, its percent is also m_nFileProgress.
  void SetFileSlot(int i, const FileProgressSlot& slot);
  // Publishes the first unfinished file (release; every status below it is final), and
  // shows its percent in m_nFileProgress (past the last file the last value stays).
  void SetCurrentFile(int first);
  FileProgressSlot FileSlot(int i) const;
  // Every file's slot, m_nFileCount of them, as of one moment, with the counts.
  ProgressSnapshot TakeProgressSnapshot() const;
  // Back to kWaiting, 0 % and no seconds for the first 'count' files (a job's start).
  void ResetFileSlots(int count);

  int64_t m_nStartSeconds = 0;
  int64_t m_nDurationSeconds = 0;
  int64_t m_nDuration = 0;

  int32_t m_nVideoCodecId = 0;
  int32_t m_nAudioCodecId = 0;
  int32_t m_nVideoBitRate = 0;
  int32_t m_nHeight = 320;
  int32_t m_nSourceHeight = 0;
  int32_t m_nWidth = 480;
  int32_t m_nSourceWidth = 0;
  double m_dFrameRate = 0.0;
  // m_dFrameRate as the exact fraction the encoder runs at (30000/1001 for 29.97; 0/1
  // keeps the source's rate). The type's lists write both; 0/0 (a record filled without
  // the lists) leaves the encoder choice to m_dFrameRate.
  int32_t m_outputRateNum = 0;
  int32_t m_outputRateDen = 0;
  int32_t m_nFrameRateDen = 1;
  int32_t m_nFrameRateNum = 25;
  int32_t m_nAudioBitRate = 0;
  int32_t m_nSampleRate = 0;
  int32_t m_nChannels = 0;

  std::atomic<int32_t> m_nCurrentFile{-1};
  // The file whose conversion may show the preview: the first one still converting. It
  // moves past a file once its conversion has ended (its preview shut down), without
  // waiting for its output's read-back, so the next file's pictures show meanwhile.
  std::atomic<int32_t> m_nPreviewFile{-1};
  int32_t m_nFileCount = 0;
  // How the job uses the cores: the files at once and every thread count of a file.
  // A front end sets it from PlanThreads before the worker starts; the engine only reads it.
  ThreadPlan m_plan;
  // How many files convert at once (1: one after another): the plan's filesAtOnce. Files
  // start in list order; the preview shows only the first unfinished file.
  int& m_nParallelFiles = m_plan.filesAtOnce;

  // Job settings beyond the classic record:
  // the conversion type is audio-only: the output gets no video stream at all.
  bool m_bAudioOnly = false;
  // start the live preview for each file (needs a display and SDL_WINDOWID).
  bool m_bPreview = false;
  // the window paints the preview itself from m_previewPicture (where SDL cannot draw
  // into it); SDL is not started then.
  bool m_bPreviewPictures = false;
  // the newest preview picture while m_bPreviewPictures is set.
  PreviewPictureSlot m_previewPicture;
  // the preview host window's size in device pixels: SDL's video mode, which the
  // 160 x 120 picture is stretched over (larger on a scaled desktop).
  int32_t m_nPreviewWidth = 160, m_nPreviewHeight = 120;
  // how the picture is brought to m_nWidth x m_nHeight.
  PictureShape m_shape = PictureShape::kFit;

  // Each output is read back whole (demuxed, every stream decoded) before it gets its
  // name; one that does not decode or does not last the converted range fails its file.
  bool m_bVerifyOutputs = true;
  // What a file whose output name already holds a complete output gets: numbered, its
  // output under the next free name (the free-name rule), or skipped, not converted.
  enum class IfOutputExists { kNumber, kSkip };
  IfOutputExists m_ifOutputExists = IfOutputExists::kNumber;
  // Per file: 1 when it was skipped, its complete output being there already (its status
  // is then converted and m_outputFiles names that output).
  std::vector<uint8_t> m_skipped;
  // Per file: what a front end says beside a converted file's result ("" for nothing), as
  // when the output name was taken meanwhile by a file that does not read back and the
  // output got the next free name.
  std::vector<std::string> m_notes;
  // The output names, reserved in list order when the job starts.
  OutputNameReservations m_reservedNames;
  // Tests only: changes what an output must hold to read back (file index, expectation).
  std::function<void(int, ReadBackExpectation&)> m_readBackExpectationForTest;
  // Tests only: called just before a complete output (read back) gets its name (file
  // index), so that a test can hold a converter there.
  std::function<void(int)> m_beforePublishForTest;
  // Tests only: called with a written output's descriptor just before it is read back
  // (file index, descriptor), and with what the read-back gave.
  std::function<void(int, int)> m_beforeReadBackForTest;
  std::function<void(int, const ReadBackResult&)> m_readBackResultForTest;

  // Tests only: outputs are written under a named temporary as in folders that cannot
  // hold an unnamed file, under names the test knows where it gives them.
  NamedTemporaryChoice m_namedTemporaryForTest;

  // Probe working state that callers may show: the chosen stream indices.
  int32_t m_nVideoStream = -1;
  int32_t m_nAudioStream = -1;

 private:
  // m_nFileProgress from the slot of m_nCurrentFile: the one place it is computed.
  void ShowCurrentFileProgressLocked();

  // Guards m_slots, and orders m_nCurrentFile's moves with the slots' writes: a snapshot
  // sees every slot at one moment, and m_nFileProgress is the current file's own.
  mutable std::mutex m_slotMutex;
  std::unique_ptr<FileProgressSlot[]> m_slots;
  std::thread m_Worker;
  std::atomic<bool> m_bWorkerRunning{false};
  std::mutex m_WorkerMutex;
  std::condition_variable m_WorkerEnded;
};

// The process-wide engine object; null until the first file-list command makes it.
extern ConversionJob* g_processJob;
// Makes the process-wide object on first use and returns it.
ConversionJob& TheProcessJob();

// Probes job.m_probeFile; returns kProbeOk or a negative code. Writes the probe
// results only on success; on failure m_probeFailReason says why. Pipes, FIFOs, devices
// and sockets are refused at once with kProbeCannotOpen.
int ProbeMediaFile(ConversionJob& job);

// What the probe finds in one file: the fields ProbeMediaFile writes into the record,
// with its code and reason.
struct ProbeResult {
  int code = kProbeCannotOpen;  // kProbeOk or a negative code
  std::string failReason;       // why it failed ("" on success)
  int failCode = 0;             // the code behind it, as ConversionJob::m_failCodes
  int32_t videoStream = -1, audioStream = -1;
  int32_t sourceWidth = 0, sourceHeight = 0;
  int32_t videoCodecId = 0, videoBitRate = 0;
  int32_t frameRateNum = 25, frameRateDen = 1;
  int32_t audioCodecId = 0, channels = 0, sampleRate = 0, audioBitRate = 0;
  int64_t duration = 0;         // microseconds
  int64_t durationSeconds = 0;
};

// Probes one file without touching any record.
ProbeResult ProbeMediaPath(const std::string& path);
// The most files ProbeMediaFiles probes at once, whatever it is asked. To learn a file's
// parameters the library decodes its first picture, and the probe holds that picture and
// the decoder's tables meanwhile (about 8 MB for 1080p H.264). 200 such files on 15
// cores: 4 at once 0.79 s and 80 MB, 8 at once 0.48 s and 110 MB, 15 at once 0.38 s and
// 163 MB (one ffprobe: 59 MB; a loop of ffprobe over them about 22 s). Adding a folder is
// what a user waits for, and the memory is given back when the list is read.
inline constexpr int kMaxProbesAtOnce = 16;
using ProbePathFunction = std::function<ProbeResult(const std::string& path)>;
// Probes the files on up to 'threads' threads at once (0 or less: one per core), never
// more than kMaxProbesAtOnce; the results are in the order of the paths. Touches no
// record, so the window may call it while a job runs. 'probe' probes one file.
std::vector<ProbeResult> ProbeMediaFiles(const std::vector<std::string>& paths, int threads,
                                         const ProbePathFunction& probe = ProbeMediaPath);
// Writes a result into the record as ProbeMediaFile does (the facts only on success).
void ApplyProbeResult(const ProbeResult& result, ConversionJob& job);

// The worker: converts the job's files, m_nParallelFiles at a time (one after another
// when that is 1 or less).
void ConvertThreadProc(ConversionJob* job);

}  // namespace tovanta
