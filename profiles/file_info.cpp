/*
 * Turns the probe's figures in a job record into values for display, and formats frame rates.
 */
#include "profiles/file_info.h"

#include <cstdio>

namespace tovanta {

FileInfo DescribeProbedFile(const ConversionJob& job) {
  FileInfo info;
  const bool hasVideo = job.m_nVideoStream >= 0;
  // A zero denominator leaves the rate at 0 instead of dividing by it.
  if (hasVideo && job.m_nFrameRateDen != 0)
    info.frameRate = static_cast<double>(job.m_nFrameRateNum) / job.m_nFrameRateDen;
  info.durationSeconds = job.m_nDuration / 1000000;
  if (hasVideo) {
    info.width = job.m_nSourceWidth;
    info.height = job.m_nSourceHeight;
  }
  return info;
}

std::string FrameRateText(double framesPerSecond) {
  char rate[64];
  std::snprintf(rate, sizeof rate, "%5.2f", framesPerSecond);
  return rate;
}

}  // namespace tovanta
