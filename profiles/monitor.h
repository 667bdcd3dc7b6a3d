// The progress monitor's view of one timer tick, as a pure function of the record.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/job_record.h"

namespace tovanta {

struct MonitorTick {
  bool fileLineChanged = false;  // false: the current-file line keeps its text
  std::string fileLine;          // "正在转换 NAME:   45% 已完成" or "...:   初始化..."
  std::string totalLine;         // "总计当前文件: 2 已完成文件 / 总共文件: 5 个文件"
  int totalBar = 0;              // finished files and the running files' parts, 0..100
  int fileBar = -1;              // new position of the current-file bar; -1: keep it
  bool stopRequested = false;    // m_bStop is set: stop the timer and run the stop sequence
  // Status cells of finished files: (file index i, "完成" or "失败"); row is i + 1.
  std::vector<std::pair<int, std::string>> statusCells;
  bool jobComplete = false;      // the worker has handled the last file of the list
};

// rowPaths[i] is the column-0 text of file list row i + 1 (the list's data rows).
MonitorTick ComputeMonitorTick(const ConversionJob& job, const std::vector<std::string>& rowPaths);

// Status texts of the file list.
extern const char* const kStatusReadyText;      // "准备"
extern const char* const kStatusDoneText;       // "完成"
extern const char* const kStatusFailedText;     // "失败"

}  // namespace tovanta
