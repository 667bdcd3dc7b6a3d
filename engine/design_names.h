// The original design's names of the engine, kept for callers and for the vocabulary of
// older notes; new code uses the names on the right.
#pragma once

#include "engine/job_record.h"

namespace tovanta {

using ZEDadoror = ConversionJob;
inline ConversionJob*& g_pZEDadoror = g_processJob;
inline ConversionJob& TheZEDadoror() { return TheProcessJob(); }

}  // namespace tovanta
