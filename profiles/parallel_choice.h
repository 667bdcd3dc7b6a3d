// How many files of a job convert at once when the user leaves it to the program.
#pragma once

#include "engine/job_record.h"

namespace tovanta {

// The most files a job converts at once of its own choice: beyond this the files mostly
// wait for the disk and for each other, and the memory of each running file adds up.
inline constexpr int kMostParallelFiles = 8;
// The most for H.264 outputs up to 720 x 576.
inline constexpr int kMostParallelH264Files = 4;

// A pure choice from the conversion type, the assembled job (its file count, frame size
// and audio-only flag) and the number of cores: audio-only types and frame sizes up to
// 640 x 480 convert min(cores, 8) files at once; larger frames one after another, where
// the encoder already keeps the cores busy; H.264 outputs up to 720 x 576 min(cores, 4).
// Never more than the job's files, never less than 1.
int ChooseParallelFiles(int type, const ConversionJob& job, int cores);

}  // namespace tovanta
