#include "profiles/mapping.h"

#include "profiles/type_tables.h"

namespace tovanta {
namespace {

// The entry at position, or null when the list has no entry there (including -1).
template <class Entry>
const Entry* At(const detail::Table<Entry>& table, int position) {
  if (position < 0 || static_cast<size_t>(position) >= table.entries.size()) return nullptr;
  return &table.entries[static_cast<size_t>(position)];
}

}  // namespace

void ApplyConversionParameters(ConversionJob& job, int type, const std::array<int, kListCount>& positions) {
  const detail::TypeTables& t = detail::TypeTablesOf(type);
  job.m_bAudioOnly = t.audioOnly;

  // An audio-only type offers no video lists, so the video fields keep their values.
  if (!t.audioOnly) {
    if (auto* e = At(t.videoCodecs, positions[kListVideoCodec])) job.m_nVideoCodecId = e->codecId;
    if (auto* e = At(t.videoBitRates, positions[kListVideoBitRate])) job.m_nVideoBitRate = e->value;
    if (auto* e = At(t.frameSizes, positions[kListFrameSize])) {
      job.m_nWidth = e->width;
      job.m_nHeight = e->height;
    }
    if (auto* e = At(t.frameRates, positions[kListFrameRate])) {
      job.m_dFrameRate = e->framesPerSecond;
      job.m_outputRateNum = e->rateNum;
      job.m_outputRateDen = e->rateDen;
    }
  }
  if (auto* e = At(t.audioCodecs, positions[kListAudioCodec])) job.m_nAudioCodecId = e->codecId;
  if (auto* e = At(t.audioBitRates, positions[kListAudioBitRate])) job.m_nAudioBitRate = e->value;
  if (auto* e = At(t.channels, positions[kListChannels])) job.m_nChannels = e->value;
  if (auto* e = At(t.sampleRates, positions[kListSampleRate])) job.m_nSampleRate = e->value;
}

}  // namespace tovanta
