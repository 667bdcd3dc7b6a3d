// Turns a type and the eight selected list positions into the job's output settings.
#pragma once

#include <array>

#include "engine/job_record.h"
#include "profiles/catalogue.h"

namespace tovanta {

// positions[k] is the selected position of ParamList k, -1 for no selection.
// A position without a value in the type's tables writes nothing for its list; the
// video fields of an audio-only type are left as they are. A frame rate writes both
// m_dFrameRate and its exact fraction m_outputRateNum/m_outputRateDen. Also sets m_bAudioOnly.
void ApplyConversionParameters(ConversionJob& job, int type, const std::array<int, kListCount>& positions);

}  // namespace tovanta
