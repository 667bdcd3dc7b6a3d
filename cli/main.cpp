// tovanta-cli: the headless converter. Probes the listed files as the file list does,
// assembles one job with the Convert command's rules, runs the engine's worker and
// reports one result line per file.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"
#ifdef TOVANTA_HAVE_DESKTOP
#include "desktop/sleep_inhibitor.h"
#endif
#include "engine/av_util.h"
#include "engine/job_record.h"
#include "profiles/catalogue.h"
#include "profiles/file_info.h"
#include "profiles/folder_scan.h"
#include "profiles/job_assembly.h"
#include "profiles/mapping.h"
#include "profiles/monitor.h"
#include "profiles/thread_plan.h"
#include "profiles/time_text.h"

namespace tovanta::cli {
namespace {

constexpr const char* kProgram = "tovanta-cli";
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// A stop signal ends the process with 128 plus its number, as a shell reports a process
// the signal ended (130 SIGINT, 143 SIGTERM, 129 SIGHUP), so that a batch engine that
// retries what failed tells a stopped task from a failed one.
constexpr int kExitSignalBase = 128;

// SIGINT, SIGTERM, SIGHUP and SIGPIPE: the signal handler only raises these; the polling loop
// forwards the request as well, in case the signal arrived while the job was being
// assembled (which clears m_bStop).
volatile std::sig_atomic_t g_interrupted = 0;  // the first stop signal's number
std::atomic<bool>* g_stopRequest = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "the stop request is set from a signal handler");

extern "C" void OnStopSignal(int sig) {
  if (!g_interrupted) g_interrupted = sig;  // the first stop signal names the exit status
  if (g_stopRequest) g_stopRequest->store(true, std::memory_order_relaxed);
}

void InstallStopHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A hang-up (the terminal closed) stops like SIGTERM, unless it was inherited as
  // ignored (nohup), where it stays ignored.
  struct sigaction hangUp {};
  if (sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &sa, nullptr);
  // The reader of the result lines went away (`| head`, a tee ended with the terminal):
  // a stop as well, instead of dying in the middle of an output and leaving it behind.
  sigaction(SIGPIPE, &sa, nullptr);
  // Under a file-size limit a write then fails (EFBIG) instead of ending the process, so
  // that file is reported failed and the job goes on.
  std::signal(SIGXFSZ, SIG_IGN);
}

int InterruptedStatus() { return kExitSignalBase + g_interrupted; }

int UsageError(const std::string& message) {
  // The message may quote an argument or a folder name: escaped like the result lines.
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, EscapeName(message).c_str(),
               kProgram);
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

// "文件:PATH 无效!" with the probe's reason in brackets: the system's reason when the
// engine knows it, else the given one (none when empty).
std::string InvalidFileText(const std::string& path, const ConversionJob& job, const std::string& otherwise) {
  const std::string& reason = job.m_probeFailReason.empty() ? otherwise : job.m_probeFailReason;
  std::string text = "文件:" + path + " 无效!";
  if (!reason.empty()) text += " (" + reason + ")";
  return text;
}

int RunProbe(const Options& opt) {
  ConversionJob& job = TheProcessJob();
  bool allProbed = true;
  // Probed at once; printed in the order given.
  const std::vector<ProbeResult> results = ProbeMediaFiles(
      opt.files, PlanProbeThreads(UsableCores(), static_cast<int>(opt.files.size()), ProbePurpose::kList, opt.jobs));
  for (size_t i = 0; i < opt.files.size(); ++i) {
    const std::string& path = opt.files[i];
    ApplyProbeResult(results[i], job);
    if (results[i].code != kProbeOk) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", EscapeName(InvalidFileText(path, job, "")).c_str());
      allProbed = false;
      continue;
    }
    std::printf("%s\t%s\n", EscapeName(path).c_str(), FileInfoText(DescribeProbedFile(job)).c_str());
  }
  std::fflush(stdout);
  return allProbed ? kExitOk : kExitFailed;
}

// The file list as the window builds it, the job request of the files it accepted and
// what the plan is told of each of them.
struct ProbedList {
  std::vector<ListedFile> files;
  JobRequest request;
  std::vector<PlanFile> facts;  // one per row of the request
};

PlanFile PlanFileOf(const ProbeResult& probed) {
  PlanFile file;
  file.hasVideo = probed.videoStream >= 0;
  file.width = probed.sourceWidth;
  file.height = probed.sourceHeight;
  file.seconds = probed.duration > 0 ? probed.duration / 1e6 : -1.0;
  return file;
}

// The plan of the job in the record for the listed files, with the options' overrides.
ThreadPlan PlanOf(const ConversionJob& job, const Options& opt, const std::vector<PlanFile>& facts) {
  ThreadOverrides overrides = opt.overrides;
  overrides.filesAtOnce = opt.jobs;
  return PlanThreads(UsableCores(), facts, PlanSettingsOf(opt.type, job), overrides);
}

// Every file is probed as it is added; the end time defaults to the source's end.
// A file the probe rejects stays out of the job and counts as failed.
// With -r, each folder among the files stands for the media files found under it, each
// with its subfolder and what the scan's probe found (not probed again); the other
// files stay as given, with none.
struct ExpandedFiles {
  std::vector<std::string> subfolders;
  std::vector<std::optional<ProbeResult>> probed;
};

ExpandedFiles ExpandFolders(Options& opt) {
  ExpandedFiles expanded;
  if (!opt.recursive) {
    expanded.subfolders.resize(opt.files.size());
    expanded.probed.resize(opt.files.size());
    return expanded;
  }
  std::vector<std::string> files;
  for (const std::string& path : opt.files) {
    if (!IsFolder(path)) {
      files.push_back(path);
      expanded.subfolders.emplace_back();
      expanded.probed.emplace_back();
      continue;
    }
    const std::vector<FoundFile> found = ScanMediaFolder(path, PlanProbeThreads(UsableCores(), 0, ProbePurpose::kList, opt.jobs));
    if (found.empty()) std::fprintf(stderr, "%s\n", EscapeName("文件夹:" + path + " 中没有媒体文件").c_str());
    for (const FoundFile& file : found) {
      files.push_back(file.path);
      expanded.subfolders.push_back(file.subfolder);
      expanded.probed.emplace_back(file.probe);
    }
  }
  opt.files = std::move(files);
  return expanded;
}

// A file whose subfolder of the output folder cannot be made fails with the reason, as
// every file does when the output folder cannot be made; the job goes on without it.
void FailUnmadeSubfolders(ProbedList& list, const std::string& outputFolder) {
  std::vector<FileRow> rows;
  std::vector<PlanFile> facts;
  for (ListedFile& file : list.files) {
    if (file.jobIndex < 0 || file.jobIndex >= kMaxFiles) continue;
    const size_t index = static_cast<size_t>(file.jobIndex);
    FileRow& row = list.request.rows[index];
    if (const int err = row.subfolder.empty() ? 0 : MakeOutputSubfolder(outputFolder, row.subfolder)) {
      file.jobIndex = -1;
      file.rejectReason = "无法创建输出目录:" + outputFolder + "/" + row.subfolder + " (" + std::strerror(err) + ")";
      continue;
    }
    file.jobIndex = static_cast<int>(rows.size());
    rows.push_back(std::move(row));
    facts.push_back(list.facts[index]);
  }
  list.request.rows = std::move(rows);
  list.facts = std::move(facts);
}

ProbedList ProbeList(ConversionJob& job, const Options& opt, const ExpandedFiles& expanded) {
  ProbedList list;
  const std::vector<std::string>& subfolders = expanded.subfolders;
  // Probed at once before the list is built in order; what a folder's scan probed is not
  // probed again.
  std::vector<ProbeResult> results(opt.files.size());
  std::vector<std::string> unprobed;
  std::vector<size_t> unprobedAt;
  for (size_t i = 0; i < opt.files.size(); ++i) {
    if (i < expanded.probed.size() && expanded.probed[i]) {
      results[i] = *expanded.probed[i];
    } else {
      unprobed.push_back(opt.files[i]);
      unprobedAt.push_back(i);
    }
  }
  if (!g_interrupted && !unprobed.empty()) {
    const std::vector<ProbeResult> probed = ProbeMediaFiles(
        unprobed, PlanProbeThreads(UsableCores(), static_cast<int>(unprobed.size()), ProbePurpose::kBeforeConversion,
                                   opt.jobs));
    for (size_t k = 0; k < probed.size() && k < unprobedAt.size(); ++k) results[unprobedAt[k]] = probed[k];
  }
  for (size_t i = 0; i < opt.files.size(); ++i) {
    const std::string& path = opt.files[i];
    ListedFile file;
    file.path = path;
    if (g_interrupted) {
      // A stop while the list is being probed: the rest is never started ("准备").
      file.jobIndex = kMaxFiles;
      list.files.push_back(std::move(file));
      continue;
    }
    job.m_probeFile = path;
    ApplyProbeResult(results[i], job);
    const int code = results[i].code;
    if (code != kProbeOk) {
      file.rejectReason = InvalidFileText(path, job, ProbeFailureText(code));
    } else {
      file.jobIndex = static_cast<int>(list.request.rows.size());
      // Without --end the row keeps its listed duration as end, which the assembly reads
      // as the source's real end; an --end the user gave is never taken for it.
      const std::string duration = DurationText(job.m_nDurationSeconds);
      list.request.rows.push_back({path, opt.startText.value_or(FormatTimeText(0)), opt.endText.value_or(duration),
                                   opt.endText ? std::string() : duration});
      list.facts.push_back(PlanFileOf(results[i]));
      list.request.rows.back().subfolder = subfolders[i];
    }
    list.files.push_back(std::move(file));
  }
  return list;
}

// Runs the assembled job to its end: result lines as the worker passes each file, and
// with display, the progress every 300 ms.
void WatchWorker(ConversionJob& job, const std::vector<FileRow>& rows, Reporter& reporter, ProgressDisplay* display) {
  std::vector<std::string> rowPaths;
  rowPaths.reserve(rows.size());
  // Escaped like the result lines, so that a name keeps the display on its lines.
  for (const FileRow& row : rows) rowPaths.push_back(EscapeName(row.path));

  if (display) display->SetNames(std::move(rowPaths));

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  auto lastTick = started - std::chrono::seconds(1);
  ProgressMonitor monitor;  // measures the time left over the ticks
  job.StartWorker();
  // Wakes every 100 ms for result lines and progress, and at once when the job ends;
  // each turn reads one snapshot of the job's progress.
  while (!job.WaitForWorkerFor(100)) {
    if (g_interrupted) job.m_bStop.store(true);
    const ProgressSnapshot snapshot = job.TakeProgressSnapshot();
    reporter.PrintDue(snapshot, &job, false);
    const auto now = Clock::now();
    if (display && now - lastTick >= std::chrono::milliseconds(300)) {
      lastTick = now;
      const double elapsed = std::chrono::duration<double>(now - started).count();
      display->Update(monitor.Tick(snapshot, job.m_bStop.load(), false, elapsed), ComputeRate(snapshot, job, elapsed));
    }
  }
  job.WaitForWorker();
  if (display) display->Erase();
  reporter.PrintDue(job.TakeProgressSnapshot(), &job, true);
}

// Assembles the job from the probed list with the Convert command's rules and runs it.
int RunJob(ConversionJob& job, const Options& opt, ProbedList& list) {
  const bool showProgress = !opt.quiet && ::isatty(STDERR_FILENO);
  ProgressDisplay display(STDERR_FILENO);
  ProgressDisplay* shownDisplay = showProgress ? &display : nullptr;
  Reporter reporter(list.files, shownDisplay);
  if (opt.json) reporter.WriteJson();

  JobRequest& request = list.request;
  if (request.rows.empty() || g_interrupted) {
    reporter.PrintDue({}, nullptr, true);
    return g_interrupted ? InterruptedStatus() : kExitFailed;
  }

  request.outputFolder = opt.outputFolder.value_or(DefaultOutputFolder());
  // A folder that cannot be made (one level, as the Convert command makes it) fails every
  // file with the reason, before any work.
  if (const int err = MakeOutputFolder(request.outputFolder)) {
    const std::string reason = "无法创建输出目录:" + request.outputFolder + " (" + std::strerror(err) + ")";
    for (ListedFile& file : list.files) {
      if (file.jobIndex < 0 || file.jobIndex >= kMaxFiles) continue;
      file.jobIndex = -1;
      file.rejectReason = reason;
    }
    reporter.PrintDue({}, nullptr, true);
    return kExitFailed;
  }
  FailUnmadeSubfolders(list, request.outputFolder);
  if (request.rows.empty()) {
    reporter.PrintDue({}, nullptr, true);
    return kExitFailed;
  }
  request.type = opt.type;
  request.positions = opt.positions;
  request.shape = opt.shape;
  switch (AssembleJob(job, request)) {
    case AssembleResult::kReady: break;
    case AssembleResult::kTooManyFiles:
      std::fprintf(stderr, "%s: %s\n", kProgram, kMsgTooManyFiles);
      return kExitUsage;
    case AssembleResult::kFolderIgnored: return UsageError("the output folder \"" + request.outputFolder + "\" is not accepted");
    case AssembleResult::kNoFiles: return UsageError(kMsgNoFiles);
  }
  job.m_bPreview = opt.preview;
  job.m_plan = PlanOf(job, opt, list.facts);
  if (opt.verbose) std::fputs(DescribePlan(job.m_plan).c_str(), stderr);
  job.m_bVerifyOutputs = opt.verify;
  job.m_ifOutputExists = opt.skipExisting ? ConversionJob::IfOutputExists::kSkip : ConversionJob::IfOutputExists::kNumber;
  if (g_interrupted) job.m_bStop.store(true);
  // A batch's pictures and buffers come and go file after file: handed back to the system.
  ReturnLargeBuffersToTheSystem(job.m_plan.cores);

#ifdef TOVANTA_HAVE_DESKTOP
  // The computer stays awake until the job ends (released when this goes).
  SleepInhibitor awake;
  awake.Hold("正在转换媒体文件");
#endif
  WatchWorker(job, request.rows, reporter, shownDisplay);
  if (g_interrupted) return InterruptedStatus();
  return reporter.AnyFailed() ? kExitFailed : kExitOk;
}

// Prints the plan a conversion of the files would follow, and converts nothing (no
// output folder is made).
int RunExplain(Options opt) {
  ConversionJob& job = TheProcessJob();
  const ExpandedFiles expanded = ExpandFolders(opt);
  ProbedList list = ProbeList(job, opt, expanded);
  ApplyConversionParameters(job, opt.type, opt.positions);
  std::fputs(DescribePlan(PlanOf(job, opt, list.facts)).c_str(), stdout);
  return kExitOk;
}

int RunConvert(Options opt) {
  ConversionJob& job = TheProcessJob();
  g_stopRequest = &job.m_bStop;
  InstallStopHandlers();
  const ExpandedFiles expanded = ExpandFolders(opt);
  if (opt.files.size() > static_cast<size_t>(kMaxFiles)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, kMsgTooManyFiles);
    return kExitUsage;
  }
  ProbedList list = ProbeList(job, opt, expanded);
  return RunJob(job, opt, list);
}

}  // namespace
}  // namespace tovanta::cli

int main(int argc, char** argv) {
  using namespace tovanta::cli;
  const ParseResult parsed = ParseOptions(argc, argv);
  if (!parsed.ok) return UsageError(parsed.error);
  const Options& opt = parsed.options;
  if (opt.verbose) tovanta::EchoLibraryLog(true);
  switch (opt.mode) {
    case Mode::kHelp: std::fputs(UsageText(kProgram).c_str(), stdout); return kExitOk;
    case Mode::kVersion: std::fputs(VersionText(kProgram).c_str(), stdout); return kExitOk;
    case Mode::kListTypes: std::fputs(CatalogueText().c_str(), stdout); return kExitOk;
    case Mode::kProbe: return RunProbe(opt);
    case Mode::kExplain: return RunExplain(opt);
    case Mode::kConvert: break;
  }
  return RunConvert(opt);
}
