// tovanta-cli: the headless converter. Probes the listed files as the file list does,
// assembles one job with the Convert command's rules, runs the engine's worker and
// reports one result line per file.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "engine/job_record.h"
#include "profiles/catalogue.h"
#include "profiles/file_info.h"
#include "profiles/job_assembly.h"
#include "profiles/monitor.h"
#include "profiles/time_text.h"

namespace tovanta::cli {
namespace {

constexpr const char* kProgram = "tovanta-cli";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// The signal handler only raises these; the polling loop forwards the request as well,
// in case the signal arrived while the job was being assembled (which clears m_bStop).
volatile std::sig_atomic_t g_interrupted = 0;
std::atomic<bool>* g_stopRequest = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from a signal handler");

extern "C" void OnStopSignal(int) {
  g_interrupted = 1;
  if (g_stopRequest) g_stopRequest->store(true, std::memory_order_relaxed);
}

void InstallStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, message.c_str(), kProgram);
  return kExitUsage;
}

std::string ProbeFailureText(int code) {
  switch (code) {
    case kProbeCannotOpen: return "the file cannot be opened as media";
    case kProbeNoStreamInfo: return "the stream information cannot be read";
    case kProbeNoVideoDecoder: return "no decoder for the video codec";
    case kProbeVideoDecoderFailed: return "the video decoder cannot be opened";
    default: return "probe failed";
  }
}

std::string InvalidFileText(const std::string& path) { return "文件:" + path + " 无效!"; }

int RunProbe(const Options& opt) {
  ConversionJob& job = TheProcessJob();
  bool allProbed = true;
  for (const std::string& path : opt.files) {
    job.m_probeFile = path;
    if (ProbeMediaFile(job) != kProbeOk) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", InvalidFileText(path).c_str());
      allProbed = false;
      continue;
    }
    const FileInfoLines info = DescribeProbedFile(job);
    std::printf("%s\t%s\t%s\n", path.c_str(), info.rateAndDuration.c_str(), info.frameSize.c_str());
  }
  std::fflush(stdout);
  return allProbed ? kExitOk : kExitFailed;
}

// One listed file: part of the job (jobIndex), rejected by the probe (-1), or left
// unprobed by a stop (kMaxFiles, past every job file).
struct Entry {
  std::string path;
  int jobIndex = -1;
  std::string rejectReason;
};

class Reporter {
 public:
  Reporter(const std::vector<Entry>& entries, ProgressDisplay* progress) : entries_(entries), progress_(progress) {}

  // Prints the result lines that are due, in list order: a job file once the worker has
  // gone past it; with final set, every remaining file (not started: "准备", no output).
  void PrintDue(const ConversionJob* job, bool final) {
    const int current = job ? job->m_nCurrentFile.load(std::memory_order_acquire) : 0;
    bool erased = false;
    while (next_ < entries_.size()) {
      const Entry& e = entries_[next_];
      std::string status, output, reason;
      if (e.jobIndex < 0) {
        status = kStatusFailedText;
        reason = e.rejectReason;
      } else if (e.jobIndex < current) {
        const uint8_t s = job->m_byFileStatus[e.jobIndex];
        output = job->m_outputFiles[e.jobIndex];
        if (s == kStatusConverted) {
          status = kStatusDoneText;
        } else if (s == kStatusFailed) {
          status = kStatusFailedText;
          reason = job->m_failReasons.size() > static_cast<size_t>(e.jobIndex) ? job->m_failReasons[e.jobIndex] : "";
          if (reason.empty()) reason = "conversion failed";
          if (::access(output.c_str(), F_OK) != 0) output.clear();
        } else {
          status = kStatusReadyText;  // interrupted by the stop; its output has its trailer
        }
      } else if (final) {
        status = kStatusReadyText;
      } else {
        break;
      }
      if (!erased && progress_) {
        progress_->Erase();
        erased = true;
      }
      std::printf("%s\t%s\t%s\n", status.c_str(), e.path.c_str(), output.c_str());
      std::fflush(stdout);
      if (status == kStatusFailedText) {
        failed_ = true;
        std::fprintf(stderr, "%s: %s\n", e.path.c_str(), reason.c_str());
      }
      ++next_;
    }
    if (erased && progress_ && !final) progress_->Redraw();
  }

  bool AnyFailed() const { return failed_; }

 private:
  const std::vector<Entry>& entries_;
  ProgressDisplay* progress_;
  size_t next_ = 0;
  bool failed_ = false;
};

int RunConvert(const Options& opt) {
  if (opt.files.size() > static_cast<size_t>(kMaxFiles)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, kMsgTooManyFiles);
    return kExitUsage;
  }
  ConversionJob& job = TheProcessJob();
  g_stopRequest = &job.m_bStop;
  InstallStopHandlers();

  // The file list: every file is probed as it is added; the end time defaults to the
  // probed duration. A file the probe rejects stays out of the job and counts as failed.
  std::vector<Entry> entries;
  JobRequest request;
  for (const std::string& path : opt.files) {
    Entry e;
    e.path = path;
    if (g_interrupted) {
      // A stop while the list is being probed: the rest is never started ("准备").
      e.jobIndex = kMaxFiles;
      entries.push_back(std::move(e));
      continue;
    }
    job.m_probeFile = path;
    const int code = ProbeMediaFile(job);
    if (code != kProbeOk) {
      e.rejectReason = InvalidFileText(path) + " (" + ProbeFailureText(code) + ")";
    } else {
      e.jobIndex = static_cast<int>(request.rows.size());
      request.rows.push_back({path, opt.startText.value_or(FormatTimeText(0)),
                              opt.endText.value_or(DurationText(job.m_nDurationSeconds))});
    }
    entries.push_back(std::move(e));
  }

  const bool showProgress = !opt.quiet && ::isatty(STDERR_FILENO);
  ProgressDisplay display(STDERR_FILENO);
  Reporter reporter(entries, showProgress ? &display : nullptr);

  if (request.rows.empty() || g_interrupted) {
    reporter.PrintDue(nullptr, true);
    return g_interrupted ? kExitInterrupted : kExitFailed;
  }

  request.outputFolder = opt.outputFolder.value_or(DefaultOutputFolder());
  request.type = opt.type;
  request.positions = opt.positions;
  switch (AssembleJob(job, request)) {
    case AssembleResult::kReady: break;
    case AssembleResult::kTooManyFiles:
      std::fprintf(stderr, "%s: %s\n", kProgram, kMsgTooManyFiles);
      return kExitUsage;
    case AssembleResult::kFolderIgnored: return UsageError("the output folder \"" + request.outputFolder + "\" is not accepted");
    case AssembleResult::kNoFiles: return UsageError(kMsgNoFiles);
  }
  job.m_bPreview = opt.preview;
  if (g_interrupted) job.m_bStop.store(true);

  std::vector<std::string> rowPaths;
  rowPaths.reserve(request.rows.size());
  for (const FileRow& row : request.rows) rowPaths.push_back(row.path);

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto lastTick = started - std::chrono::seconds(1);
  job.StartWorker();
  // Wakes every 100 ms for result lines and progress, and at once when the job ends.
  while (!job.WaitForWorkerFor(100)) {
    if (g_interrupted) job.m_bStop.store(true);
    reporter.PrintDue(&job, false);
    const auto now = Clock::now();
    // Ticks start once the worker has taken up the job (it sets the file index to 0).
    if (showProgress && now - lastTick >= std::chrono::milliseconds(300) &&
        job.m_nCurrentFile.load(std::memory_order_acquire) >= 0) {
      lastTick = now;
      const double elapsed = std::chrono::duration<double>(now - started).count();
      display.Update(ComputeMonitorTick(job, rowPaths), ComputeRate(job, elapsed));
    }
  }
  job.WaitForWorker();
  if (showProgress) display.Erase();
  reporter.PrintDue(&job, true);

  if (g_interrupted) return kExitInterrupted;
  return reporter.AnyFailed() ? kExitFailed : kExitOk;
}

}  // namespace
}  // namespace tovanta::cli

int main(int argc, char** argv) {
  using namespace tovanta::cli;
  const ParseResult parsed = ParseOptions(argc, argv);
  if (!parsed.ok) return UsageError(parsed.error);
  const Options& opt = parsed.options;
  switch (opt.mode) {
    case Mode::kHelp: std::fputs(UsageText(kProgram).c_str(), stdout); return kExitOk;
    case Mode::kListTypes: std::fputs(CatalogueText().c_str(), stdout); return kExitOk;
    case Mode::kProbe: return RunProbe(opt);
    case Mode::kConvert: break;
  }
  return RunConvert(opt);
}
