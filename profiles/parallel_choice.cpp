#include "profiles/parallel_choice.h"

#include <algorithm>
#include <cstdint>

#include "profiles/catalogue.h"

namespace tovanta {

int ChooseParallelFiles(int type, const ConversionJob& job, int cores) {
  if (cores <= 1 || job.m_nFileCount <= 1) return 1;
  const bool audioOnly = job.m_bAudioOnly || GetConversionType(type).audioOnly;
  const int64_t pixels = static_cast<int64_t>(std::max(job.m_nWidth, 0)) * std::max(job.m_nHeight, 0);
  const int atOnce = audioOnly || pixels <= 640 * 480 ? std::min(cores, kMostParallelFiles) : 1;
  return std::clamp(atOnce, 1, job.m_nFileCount);
}

}  // namespace tovanta
