// Fuzz entry over the engine's untrusted-input path: one mutated file is probed the way
// the file list probes it and, when the probe accepts it, converted for half a second
// into three conversion types (a video type, the 3GP type with its own AMR-NB encoder,
// an audio-only type), as the Convert command assembles them. An input that begins as an
// HLS playlist is written as input.m3u8, with its segment beside it (see below).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "engine/job_record.h"
#include "profiles/catalogue.h"
#include "profiles/job_assembly.h"
#include "profiles/time_text.h"

namespace fs = std::filesystem;

namespace {

// MP4 (MPEG-4 + AAC), 3GP (H.263 + AMR-NB), MP3 (audio only).
constexpr int kTypes[] = {0, 1, 5};
// Output span per conversion, seconds: a few frames, enough to run every stage.
constexpr double kSpanSeconds = 0.5;

std::string g_workDir;
// TOVANTA_FUZZ_VERBOSE=1 prints the probe result and each conversion's outcome.
bool g_verbose = false;

void RemoveWorkDir() {
  std::error_code ec;
  if (!g_workDir.empty()) fs::remove_all(g_workDir, ec);
}

// Ends the process so the fuzzer records the input: an invariant of the worker broke.
[[noreturn]] void Broken(const char* what, int type) {
  std::fprintf(stderr, "media_fuzz: type %d: %s\n", type, what);
  std::abort();
}

void ConvertShort(tovanta::ConversionJob& job, const std::string& input, int type) {
  using namespace tovanta;
  JobRequest request;
  request.rows.push_back({input, FormatTimeText(0), DurationText(job.m_nDurationSeconds)});
  request.outputFolder = g_workDir + "/out";
  request.type = type;
  const ConversionType& t = GetConversionType(type);
  for (int l = 0; l < kListCount; ++l) request.positions[l] = t.lists[l].defaultIndex;
  if (AssembleJob(job, request) != AssembleResult::kReady) Broken("one row was not assembled", type);
  // The time texts have whole seconds; cut the span finer than they can.
  job.m_dEndTime[0] = kSpanSeconds;
  job.m_dSpan[0] = kSpanSeconds;

  job.StartWorker();
  job.WaitForWorker();
  if (job.m_nCurrentFile.load(std::memory_order_acquire) != 1) Broken("the worker did not finish its one file", type);
  const uint8_t status = job.m_byFileStatus[0];
  if (status != kStatusConverted && status != kStatusFailed) Broken("the file has no final status", type);
  if (status == kStatusFailed && job.m_failReasons[0].empty()) Broken("a failed file has no reason", type);
  if (g_verbose)
    std::fprintf(stderr, "media_fuzz: type %d: %s %s\n", type, status == kStatusConverted ? "converted" : "failed:",
                 job.m_failReasons[0].c_str());

  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(request.outputFolder, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The engine's own log callback stays installed; nothing reaches it below this level.
  av_log_set_level(AV_LOG_QUIET);
  const char* verbose = std::getenv("TOVANTA_FUZZ_VERBOSE");
  g_verbose = verbose && *verbose && *verbose != '0';
  std::string templ = (fs::temp_directory_path() / "tovanta-fuzz-XXXXXX").string();
  if (!mkdtemp(templ.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  g_workDir = templ;
  std::atexit(RemoveWorkDir);
  return 0;
}

namespace {

void WriteFile(const std::string& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovanta;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // An HLS playlist is read as one when its name says so; what follows the marker line
  // is its segment seg.ts, in the same folder.
  const bool playlist = bytes.rfind("#EXTM3U", 0) == 0;
  const std::string input = g_workDir + (playlist ? "/input.m3u8" : "/input");
  const std::string segment = g_workDir + "/seg.ts";
  static const std::string kSegmentMarker = "\n#TOVANTA-SEGMENT\n";
  const size_t marker = playlist ? bytes.find(kSegmentMarker) : std::string::npos;
  if (marker != std::string::npos) {
    WriteFile(input, bytes.data(), marker + 1);
    const size_t from = marker + kSegmentMarker.size();
    WriteFile(segment, bytes.data() + from, bytes.size() - from);
  } else {
    WriteFile(input, bytes.data(), bytes.size());
  }
  // A fresh record per input, so every finding reproduces from its input alone.
  auto job = std::make_unique<ConversionJob>();
  job->m_probeFile = input;
  const int probe = ProbeMediaFile(*job);
  if (g_verbose) std::fprintf(stderr, "media_fuzz: probe %d\n", probe);
  if (probe == kProbeOk) {
    for (int type : kTypes) ConvertShort(*job, input, type);
  }
  std::error_code ec;
  fs::remove(input, ec);
  fs::remove(segment, ec);
  return 0;
}
