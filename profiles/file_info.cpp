#include "profiles/file_info.h"

#include <cstdio>

#include "profiles/time_text.h"

namespace tovanta {

FileInfoLines DescribeProbedFile(const ConversionJob& job) {
  const bool hasVideo = job.m_nVideoStream >= 0;
  const double fps = hasVideo && job.m_nFrameRateDen != 0
                         ? static_cast<double>(job.m_nFrameRateNum) / job.m_nFrameRateDen
                         : 0.0;
  char rate[64];
  std::snprintf(rate, sizeof rate, "%5.2f", fps);
  FileInfoLines lines;
  lines.rateAndDuration = std::string("帧率:") + rate + "  时长:" + DurationText(job.m_nDuration / 1000000);
  const int width = hasVideo ? job.m_nSourceWidth : 0;
  const int height = hasVideo ? job.m_nSourceHeight : 0;
  lines.frameSize = "宽度:" + std::to_string(width) + "      高度:" + std::to_string(height);
  return lines;
}

}  // namespace tovanta
