// The one place where a job's use of the cores is decided: a pure function from the
// usable cores, the facts of the listed files and the job's settings to a ThreadPlan.
#pragma once

#include <string>
#include <vector>

#include "engine/job_record.h"
#include "engine/thread_plan.h"

namespace tovanta {

// What the list knows of one file before the job starts (from its probe).
struct PlanFile {
  int width = 0, height = 0;  // the source's frame size; 0 x 0 unknown
  double seconds = -1.0;      // the length it converts; negative unknown
  bool hasVideo = true;       // false: sound only (unknown counts as video)
};

// The job's settings the plan depends on.
struct PlanSettings {
  int videoCodec = 0;           // codec::k..., 0 without video
  int width = 0, height = 0;    // the output frame size
  bool audioOnly = false;       // the output has no video stream
};

// The files a job converts at once of its own choice start from at most this many
// (and go up to twice that to make even rounds): beyond it the files mostly wait for
// the disk and for each other, and the memory of each running file adds up.
inline constexpr int kMostParallelFiles = 8;
// The most encoders of one output and filter graphs of one file.
inline constexpr int kMostEncodersPerOutput = 8;
inline constexpr int kMostFilterGraphs = 8;

// The plan of a job of these files on this many cores (at least 1 is assumed). Files at
// once: for audio-only outputs and frame sizes up to 640 x 480 min(cores, 8), or up to
// twice that where it divides the files into even rounds; for H.264 outputs up to
// 720 x 576 min(cores, 8); larger frames one after another; never more than the files. Each file's decoders, encoders and filters share the cores the files at once
// leave it; where one file converts alone, the native one-core encoders and the scaling
// take several instances of their own. An override above 0 replaces the choice of its
// field (the others follow from it).
ThreadPlan PlanThreads(int cores, const std::vector<PlanFile>& files, const PlanSettings& settings,
                       const ThreadOverrides& overrides = {});

// The plan settings of an assembled job (its codec, frame size and audio-only flag;
// the type's own audio-only flag counts too).
PlanSettings PlanSettingsOf(int type, const ConversionJob& job);

// Why files are probed: to list them (adding files, tovanta-cli --probe), where nothing
// else runs and the user waits; or just before a conversion, where each probe in flight
// holds a decoder while the job's own memory is about to come.
enum class ProbePurpose { kList, kBeforeConversion };
// Files probed at once: an override above 0, else for listing min(cores, the probe's
// own limit) and at least 2 (a slow file does not hold up the others), before a
// conversion no more than the most files a job converts at once; never more than the
// files (when files is above 0) nor than the probe's own limit.
int PlanProbeThreads(int cores, int files, ProbePurpose purpose, int override = 0);

// What an assembled job's record tells of its files (their listed lengths; no frame
// sizes): for a front end that keeps no probe facts of its own.
std::vector<PlanFile> PlanFilesOf(const ConversionJob& job);

// The plan as lines "name: value" for people (tovanta-cli --explain and -v).
std::string DescribePlan(const ThreadPlan& plan);

}  // namespace tovanta
