// The progress monitor's view of one timer tick: numbers and states taken from one
// snapshot of the job's progress. Each front end words them in its own language.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "engine/job_record.h"
#include "profiles/time_left.h"

namespace tovanta {

struct MonitorTick {
  // What the current-file line shows: the file being set up ("正在转换 NAME:   初始化...")
  // or its percentage ("正在转换 NAME:   45% 已完成").
  enum class FileLine { kSettingUp, kPercent };
  FileLine fileLine = FileLine::kSettingUp;
  // The file the line names: the first unfinished one; fileCount once every file has
  // ended (the line then names no file).
  int fileIndex = 0;
  int filePercent = 0;           // with kPercent: the file's percentage as its slot has it
  int filesEnded = 0;            // files that have ended, whatever their result
  int fileCount = 0;             // files in the job
  int totalBar = 0;              // ended files and the running files' parts, 0..100
  int fileBar = -1;              // new position of the current-file bar; -1: keep it
  bool stopRequested = false;    // m_bStop is set: stop the timer and run the stop sequence
  // Status cells of ended files: (file index i, kConverted or kFailed); row is i + 1.
  // A stopped file keeps the status it had ("准备").
  std::vector<std::pair<int, FileState>> statusCells;
  bool jobComplete = false;      // every file has ended, or the worker has
  // The files being set up or converted now, in list order (as many as run at once).
  struct RunningFile {
    int index = 0;     // the file's index in the job
    int percent = -1;  // its percentage as its slot has it; -1 while it is being set up
    bool operator==(const RunningFile&) const = default;
  };
  std::vector<RunningFile> runningFiles;
  // The whole seconds the job has left; none while unknown (no rate measured yet, the
  // total unknown, or a stall). Only ProgressMonitor measures it.
  std::optional<int32_t> secondsLeft;
  // The source seconds converted a second that the time left was measured from (0 in a
  // stall); none before there is a measurement.
  std::optional<double> rate;
};

// One tick from one snapshot. workerEnded: the worker had ended before the snapshot was
// taken, so the snapshot is final.
MonitorTick ComputeMonitorTick(const ProgressSnapshot& snapshot, bool stopRequested, bool workerEnded);
// Reads the record: whether the worker has ended, then one snapshot, then the stop flag.
MonitorTick ComputeMonitorTick(const ConversionJob& job);

// The monitor of one job: each tick's figures, with the time left from the rate measured
// over the ticks so far. Made afresh (or Reset) for every job.
class ProgressMonitor {
 public:
  // wallSeconds: a steady clock (any origin), read when the snapshot was taken.
  MonitorTick Tick(const ProgressSnapshot& snapshot, bool stopRequested, bool workerEnded, double wallSeconds);
  void Reset() { m_timeLeft.Reset(); }

 private:
  TimeLeftEstimator m_timeLeft;
};

// Status texts of the file list.
extern const char* const kStatusReadyText;      // "准备"
extern const char* const kStatusDoneText;       // "完成"
extern const char* const kStatusFailedText;     // "失败"

// The status word of an ended file: "完成", "失败", and "准备" for one stopped (or not
// yet ended).
const char* StatusText(FileState state);

}  // namespace tovanta
