// The figures shown for the last probed file, the same in the window and in
// tovanta-cli; each words them in its own language.
#pragma once

#include <cstdint>
#include <string>

#include "engine/job_record.h"

namespace tovanta {

struct FileInfo {
  double frameRate = 0.0;       // pictures a second; 0 for a file without pictures
  int64_t durationSeconds = 0;  // whole seconds, truncated; negative when unknown
  int width = 0;                // frame size; 0 x 0 for a file without pictures
  int height = 0;
};

// Reads the probe results of the job record. An audio-only file has no frame rate and
// no frame size, whatever an earlier probe left in the record.
FileInfo DescribeProbedFile(const ConversionJob& job);

// A frame rate as the information area shows it: at least five characters, two
// decimals, blank-padded on the left ("25.00", " 8.00", "29.97").
std::string FrameRateText(double framesPerSecond);

}  // namespace tovanta
