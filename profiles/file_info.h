// The two information lines shown for the last probed file, the same in the window
// and in tovanta-cli.
#pragma once

#include <string>

#include "engine/job_record.h"

namespace tovanta {

struct FileInfoLines {
  std::string rateAndDuration;  // "帧率:25.00  时长:00:01:05"
  std::string frameSize;        // "宽度:640      高度:480"
};

// Reads the probe results of the job record. An audio-only file has no frame rate:
// it shows 0.00 and a zero frame size.
FileInfoLines DescribeProbedFile(const ConversionJob& job);

}  // namespace tovanta
