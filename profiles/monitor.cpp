#include "profiles/monitor.h"

#include <cstdint>

namespace tovanta {

const char* const kStatusReadyText = "准备";
const char* const kStatusDoneText = "完成";
const char* const kStatusFailedText = "失败";

MonitorTick ComputeMonitorTick(const ConversionJob& job, const std::vector<std::string>& rowPaths) {
  MonitorTick tick;
  // The list's row count: the heading row plus one row per file.
  const int64_t rowCount = static_cast<int64_t>(rowPaths.size()) + 1;

  // Current-file line. The name is the path of row current + 1; a row past the end
  // (the completing tick) gives an empty name.
  const int32_t current = job.m_nCurrentFile.load(std::memory_order_acquire);
  const int32_t progress = job.m_nFileProgress.load(std::memory_order_acquire);
  std::string name;
  if (current >= 0 && static_cast<int64_t>(current) < static_cast<int64_t>(rowPaths.size()))
    name = rowPaths[static_cast<size_t>(current)];
  if (progress == -1) {
    tick.fileLineChanged = true;
    tick.fileLine = "正在转换 " + name + ":   " + "初始化...";
  } else if (current < rowCount) {
    tick.fileLineChanged = true;
    tick.fileLine = "正在转换 " + name + ":   " + std::to_string(progress) + "% 已完成";
  }

  // Job line and bar.
  const int32_t handled = job.m_nCurrentFile.load(std::memory_order_acquire);
  const int32_t count = job.m_nFileCount;
  tick.totalLine = "总计当前文件: " + std::to_string(handled) + " 已完成文件 / 总共文件: " + std::to_string(count) +
                   " 个文件";
  // The finished files plus the parts done of those converting (the first unfinished one
  // and, with several files at once, those after it; a file that has not started shows
  // -1 and counts nothing). Truncating division; the bar's 0..100 range clamps the rest
  // (-1 files shows 0).
  int64_t done = static_cast<int64_t>(handled) * 100;
  for (int32_t i = handled < 0 ? 0 : handled; i < count && i < kMaxFiles; ++i) {
    const int32_t part = job.FileProgress(i);
    if (part > 0) done += part > 100 ? 100 : part;
  }
  int64_t bar = count > 0 ? done / count : 0;
  tick.totalBar = static_cast<int>(bar < 0 ? 0 : bar > 100 ? 100 : bar);

  // Current-file bar: moves only for a real percentage.
  const int32_t filePercent = job.m_nFileProgress.load(std::memory_order_acquire);
  tick.fileBar = filePercent >= 0 && filePercent <= 100 ? filePercent : -1;

  tick.stopRequested = job.m_bStop.load(std::memory_order_acquire);

  // Every status below the current index is final (the worker writes it before it
  // advances the index), so read the index afresh at every turn.
  for (int32_t i = 0; i < job.m_nCurrentFile.load(std::memory_order_acquire) && i < kMaxFiles; ++i) {
    const uint8_t status = job.m_byFileStatus[i];
    if (status == kStatusFailed)
      tick.statusCells.emplace_back(i, kStatusFailedText);
    else if (status == kStatusConverted)
      tick.statusCells.emplace_back(i, kStatusDoneText);
    if (static_cast<int64_t>(i) == rowCount - 2) tick.jobComplete = true;
  }
  return tick;
}

}  // namespace tovanta
