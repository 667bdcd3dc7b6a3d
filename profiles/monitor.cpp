#include "profiles/monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovanta {

const char* const kStatusReadyText = "准备";
const char* const kStatusDoneText = "完成";
const char* const kStatusFailedText = "失败";

const char* StatusText(FileState state) {
  switch (state) {
    case FileState::kConverted: return kStatusDoneText;
    case FileState::kFailed: return kStatusFailedText;
    default: return kStatusReadyText;
  }
}

MonitorTick ComputeMonitorTick(const ProgressSnapshot& snapshot, bool stopRequested, bool workerEnded) {
  MonitorTick tick;
  const int count = std::min(snapshot.fileCount, static_cast<int>(snapshot.files.size()));
  tick.fileCount = count;
  tick.filesEnded = snapshot.ended;
  tick.stopRequested = stopRequested;

  // The current file is the first unfinished one; once all have ended the line names
  // none and shows the last file's percentage (100 for a converted one).
  int first = 0;
  while (first < count && FileEnded(snapshot.files[static_cast<size_t>(first)].state)) ++first;
  tick.fileIndex = first;
  if (first < count) {
    const FileProgressSlot& slot = snapshot.files[static_cast<size_t>(first)];
    const bool settingUp =
        slot.state == FileState::kWaiting || slot.state == FileState::kSettingUp || slot.percent == -1;
    tick.fileLine = settingUp ? MonitorTick::FileLine::kSettingUp : MonitorTick::FileLine::kPercent;
    tick.filePercent = settingUp ? 0 : slot.percent;
  } else {
    tick.fileLine = MonitorTick::FileLine::kPercent;
    tick.filePercent = count > 0 ? snapshot.files[static_cast<size_t>(count - 1)].percent : 0;
  }
  // The bar moves only for a real percentage.
  if (tick.fileLine == MonitorTick::FileLine::kPercent && tick.filePercent >= 0 && tick.filePercent <= 100)
    tick.fileBar = tick.filePercent;

  // Job bar: the ended files whole, the others by their parts (a file not started
  // counts nothing), truncating.
  int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    const FileProgressSlot& slot = snapshot.files[static_cast<size_t>(i)];
    if (FileEnded(slot.state)) done += 100;
    else if (slot.percent > 0) done += std::min(slot.percent, 100);
    if (slot.state == FileState::kConverted || slot.state == FileState::kFailed)
      tick.statusCells.emplace_back(i, slot.state);
    if (slot.state == FileState::kSettingUp || slot.state == FileState::kConverting)
      tick.runningFiles.push_back({i, slot.state == FileState::kSettingUp ? -1 : slot.percent});
  }
  tick.totalBar = count > 0 ? static_cast<int>(std::clamp<int64_t>(done / count, 0, 100)) : 0;

  tick.jobComplete = workerEnded || (count > 0 && snapshot.ended >= count);
  return tick;
}

namespace {

// The source seconds the job has converted and has to convert, for its rate: a file that
// failed, was stopped or was skipped counts what it converted and has nothing left, so
// that its range neither jumps into the seconds done nor stays in the total. While a file that has not
// ended has no known range, neither has the job (total 0).
std::pair<double, double> WorkOf(const ProgressSnapshot& snapshot, int count) {
  double done = 0.0, total = 0.0;
  bool totalKnown = true;
  for (int i = 0; i < count; ++i) {
    const FileProgressSlot& slot = snapshot.files[static_cast<size_t>(i)];
    const double range = std::max(slot.secondsTotal, 0.0);
    double converted = std::max(slot.secondsDone, 0.0);
    if (range > 0.0) converted = std::min(converted, range);
    switch (slot.state) {
      case FileState::kConverted: {
        // A skipped one (its complete output was there already) was no work, as a failed one.
        const double whole = slot.skipped ? 0.0 : range > 0.0 ? range : converted;
        done += whole;
        total += whole;
        break;
      }
      case FileState::kFailed:
      case FileState::kStopped:
        done += converted;
        total += converted;
        break;
      default:
        done += converted;
        total += range;
        if (range <= 0.0) totalKnown = false;
        break;
    }
  }
  return {done, totalKnown ? total : 0.0};
}

}  // namespace

MonitorTick ProgressMonitor::Tick(const ProgressSnapshot& snapshot, bool stopRequested, bool workerEnded,
                                  double wallSeconds) {
  MonitorTick tick = ComputeMonitorTick(snapshot, stopRequested, workerEnded);
  const auto [done, total] = WorkOf(snapshot, tick.fileCount);
  std::optional<double> left = m_timeLeft.Update(wallSeconds, done, total);
  if (tick.jobComplete) left = 0.0;
  if (left) tick.secondsLeft = static_cast<int32_t>(std::lround(*left));
  tick.rate = m_timeLeft.Rate();
  return tick;
}

MonitorTick ComputeMonitorTick(const ConversionJob& job) {
  // The worker's end is read first: a worker that had ended has written every slot.
  const bool workerEnded = !job.IsWorkerRunning();
  const ProgressSnapshot snapshot = job.TakeProgressSnapshot();
  return ComputeMonitorTick(snapshot, job.m_bStop.load(std::memory_order_acquire), workerEnded);
}

}  // namespace tovanta
