#include "profiles/parallel_choice.h"

#include <algorithm>
#include <cstdint>

#include "profiles/catalogue.h"

namespace tovanta {

int ChooseParallelFiles(int type, const ConversionJob& job, int cores) {
  if (cores <= 1 || job.m_nFileCount <= 1) return 1;
  const bool audioOnly = job.m_bAudioOnly || GetConversionType(type).audioOnly;
  const int64_t pixels = static_cast<int64_t>(std::max(job.m_nWidth, 0)) * std::max(job.m_nHeight, 0);
  int atOnce = audioOnly || pixels <= 640 * 480 ? std::min(cores, kMostParallelFiles) : 1;
  // H.264 encoders run frame threads of their own, but on short files most of them wait
  // at the start and the end; a few files at once share the cores between them, and each
  // file's encoder holds so many pictures that more than a few would take too much memory
  // (20 clips into type 10 on 15 cores: one at a time 12.8 s and 209 MB, four 5.8 s and
  // 288 MB, eight 7.5 s and 399 MB). Larger frames keep the encoder's threads busy alone.
  if (!audioOnly && job.m_nVideoCodecId == codec::kH264 && pixels <= 720 * 576)
    atOnce = std::min(cores, kMostParallelH264Files);
  return std::clamp(atOnce, 1, job.m_nFileCount);
}

}  // namespace tovanta
