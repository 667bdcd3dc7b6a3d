#include "profiles/mapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>

namespace tovanta {
namespace {

namespace c = codec;

// The nine output settings and the audio-only switch, as one comparable value.
struct Settings {
  int32_t videoCodec, videoBitRate, width, height;
  double frameRate;
  int32_t audioCodec, audioBitRate, channels, sampleRate;
  bool audioOnly;
  bool operator==(const Settings&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "{v " << s.videoCodec << ", " << s.videoBitRate << ", " << s.width << "x" << s.height << ", "
            << s.frameRate << " fps; a " << s.audioCodec << ", " << s.audioBitRate << ", " << s.channels << " ch, "
            << s.sampleRate << " Hz; audioOnly " << s.audioOnly << "}";
}

Settings Read(const ConversionJob& job) {
  return {job.m_nVideoCodecId, job.m_nVideoBitRate, job.m_nWidth,        job.m_nHeight,
          job.m_dFrameRate,    job.m_nAudioCodecId, job.m_nAudioBitRate, job.m_nChannels,
          job.m_nSampleRate,   job.m_bAudioOnly};
}

// Values no table holds, so any write shows.
constexpr Settings kSentinel{-7, -7, -7, -7, -7.5, -7, -7, -7, -7, false};

void Write(ConversionJob& job, const Settings& s) {
  job.m_nVideoCodecId = s.videoCodec;
  job.m_nVideoBitRate = s.videoBitRate;
  job.m_nWidth = s.width;
  job.m_nHeight = s.height;
  job.m_dFrameRate = s.frameRate;
  job.m_nAudioCodecId = s.audioCodec;
  job.m_nAudioBitRate = s.audioBitRate;
  job.m_nChannels = s.channels;
  job.m_nSampleRate = s.sampleRate;
  job.m_bAudioOnly = s.audioOnly;
}

constexpr std::array<int, kListCount> kNoSelection = {-1, -1, -1, -1, -1, -1, -1, -1};

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override { Write(*job, kSentinel); }
  Settings Apply(int type, const std::array<int, kListCount>& positions) {
    ApplyConversionParameters(*job, type, positions);
    return Read(*job);
  }
  static std::array<int, kListCount> Defaults(int type) {
    std::array<int, kListCount> positions{};
    for (int k = 0; k < kListCount; ++k) positions[k] = GetConversionType(type).lists[k].defaultIndex;
    return positions;
  }
  std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
};

// --- Every entry of every list of every type, one list selected at a time ---

using Values = std::vector<double>;
const Values kVRates{128000, 256000, 384000, 512000, 640000, 768000, 900000, 1500000};
const Values kVRates3gp{40000, 80000, 120000, 256000, 512000};
const Values kFps{0.0, 12.0, 14.985, 15.0, 23.975, 25.0, 29.97, 30.0};
const Values kARates{32000, 48000, 64000, 80000, 96000, 128000, 160000, 192000};
const Values kARatesAmr{4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
const Values kStereo{1, 2};
const Values kMono{1};
const Values kSr5{48000, 44100, 32000, 24000, 22050};
const Values kSr4{48000, 44100, 32000, 24000};
const Values kSr2{44100, 22050};
const Values kSr8000{8000};
using Sizes = std::vector<std::pair<int32_t, int32_t>>;
const Sizes kSizes{{160, 120}, {320, 176}, {320, 240}, {480, 320}, {640, 272},
                   {640, 360}, {640, 480}, {720, 306}, {720, 320}};
const Sizes kSizes3gp{{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
const Sizes kSizesHd{{720, 576}, {720, 480}, {1280, 720}, {960, 540}};

struct TypeValues {
  Values videoCodecs, videoBitRates;
  Sizes sizes;
  Values frameRates, audioCodecs, audioBitRates, channels, sampleRates;
};

const std::array<TypeValues, kConversionTypeCount> kTypeValues = {{
    {{c::kMPEG4}, kVRates, kSizes, kFps, {c::kAAC}, kARates, kStereo, kSr5},
    {{c::kH263}, kVRates3gp, kSizes3gp, kFps, {c::kAMR_NB}, kARatesAmr, kMono, kSr8000},
    {{c::kFLV1}, kVRates, kSizes, kFps, {c::kMP3}, kARates, kStereo, kSr2},
    {{c::kWMV1, c::kWMV2}, kVRates, kSizes, kFps, {c::kWMAV1, c::kWMAV2}, kARates, kStereo, kSr4},
    {{c::kWMV1, c::kWMV2}, kVRates, kSizes, kFps, {c::kWMAV1, c::kWMAV2}, kARates, kStereo, kSr4},
    {{}, {}, {}, {}, {c::kMP3}, kARates, kStereo, kSr5},
    {{}, {}, {}, {}, {c::kWMAV1, c::kWMAV2}, kARates, kStereo, kSr4},
    {{c::kFLV1}, kVRates, kSizes, kFps, {c::kMP3}, kARates, kStereo, kSr2},
    {{c::kH264}, kVRates, kSizes, kFps, {c::kAAC}, kARates, kStereo, kSr5},
    {{c::kMPEG4, c::kH264, c::kXVID}, kVRates, kSizes, kFps, {c::kMP3, c::kMP2, c::kPCM_S16LE}, kARates, kStereo,
     kSr5},
    {{c::kH264, c::kMPEG4}, kVRates, kSizesHd, kFps, {c::kAAC}, kARates, kStereo, kSr4},
}};

// The settings after selecting only `position` of `list` in `type`, from the sentinel.
Settings ExpectedAfter(int type, ParamList list, size_t position) {
  const TypeValues& v = kTypeValues[static_cast<size_t>(type)];
  Settings s = kSentinel;
  s.audioOnly = type == 5 || type == 6;
  switch (list) {
    case kListVideoCodec: s.videoCodec = static_cast<int32_t>(v.videoCodecs[position]); break;
    case kListVideoBitRate: s.videoBitRate = static_cast<int32_t>(v.videoBitRates[position]); break;
    case kListFrameSize: std::tie(s.width, s.height) = v.sizes[position]; break;
    case kListFrameRate: s.frameRate = v.frameRates[position]; break;
    case kListAudioCodec: s.audioCodec = static_cast<int32_t>(v.audioCodecs[position]); break;
    case kListAudioBitRate: s.audioBitRate = static_cast<int32_t>(v.audioBitRates[position]); break;
    case kListChannels: s.channels = static_cast<int32_t>(v.channels[position]); break;
    case kListSampleRate: s.sampleRate = static_cast<int32_t>(v.sampleRates[position]); break;
    default: break;
  }
  return s;
}

size_t ValueCount(int type, ParamList list) {
  const TypeValues& v = kTypeValues[static_cast<size_t>(type)];
  const std::array<size_t, kListCount> counts = {v.videoCodecs.size(), v.videoBitRates.size(), v.sizes.size(),
                                                 v.frameRates.size(),  v.audioCodecs.size(),   v.audioBitRates.size(),
                                                 v.channels.size(),    v.sampleRates.size()};
  return counts[list];
}

TEST_F(MappingTest, EveryEntryWritesItsValueAndNothingElse) {
  for (int type = 0; type < kConversionTypeCount; ++type) {
    for (int k = 0; k < kListCount; ++k) {
      const auto list = static_cast<ParamList>(k);
      const auto& entries = GetConversionType(type).lists[k].entries;
      ASSERT_EQ(entries.size(), ValueCount(type, list)) << "type " << type << " list " << kParamListControlIds[k];
      for (size_t pos = 0; pos < entries.size(); ++pos) {
        Write(*job, kSentinel);
        auto positions = kNoSelection;
        positions[k] = static_cast<int>(pos);
        EXPECT_EQ(Apply(type, positions), ExpectedAfter(type, list, pos))
            << "type " << type << " list " << kParamListControlIds[k] << " entry \"" << entries[pos] << "\"";
      }
    }
  }
}

TEST_F(MappingTest, PositionsWithoutAnEntryWriteNothing) {
  for (int type = 0; type < kConversionTypeCount; ++type) {
    Settings expected = kSentinel;
    expected.audioOnly = type == 5 || type == 6;
    for (int k = 0; k < kListCount; ++k) {
      const int past = static_cast<int>(GetConversionType(type).lists[k].entries.size());
      for (int bad : {-1, past, 1000, -5}) {
        Write(*job, kSentinel);
        auto positions = kNoSelection;
        positions[k] = bad;
        EXPECT_EQ(Apply(type, positions), expected) << "type " << type << " list " << kParamListControlIds[k]
                                                     << " position " << bad;
      }
    }
  }
}

// --- Whole selections ---

struct SelectionCase {
  const char* name;
  int type;
  std::array<int, kListCount> positions;  // -2: the type's default for that list
  Settings expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

class SelectionTest : public MappingTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, WritesTheSettings) {
  const SelectionCase& sc = GetParam();
  auto positions = sc.positions;
  const auto defaults = Defaults(sc.type);
  for (int k = 0; k < kListCount; ++k)
    if (positions[k] == -2) positions[k] = defaults[k];
  EXPECT_EQ(Apply(sc.type, positions), sc.expected);
}

constexpr int D = -2;
constexpr std::array<int, kListCount> kAllDefaults = {D, D, D, D, D, D, D, D};

INSTANTIATE_TEST_SUITE_P(
    Selections, SelectionTest,
    ::testing::Values(
        SelectionCase{"Type0Defaults", 0, kAllDefaults,
                      {c::kMPEG4, 512000, 480, 320, 0.0, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type1Defaults", 1, kAllDefaults,
                      {c::kH263, 120000, 352, 288, 0.0, c::kAMR_NB, 6700, 1, 8000, false}},
        SelectionCase{"Type2Defaults", 2, kAllDefaults,
                      {c::kFLV1, 512000, 480, 320, 0.0, c::kMP3, 80000, 2, 44100, false}},
        SelectionCase{"Type10Defaults", 10, kAllDefaults,
                      {c::kH264, 512000, 720, 576, 0.0, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type10At48000", 10, {D, D, D, D, D, D, D, 0},
                      {c::kH264, 512000, 720, 576, 0.0, c::kAAC, 80000, 2, 48000, false}},
        SelectionCase{"Type0At22050", 0, {D, D, D, D, D, D, D, 4},
                      {c::kMPEG4, 512000, 480, 320, 0.0, c::kAAC, 80000, 2, 22050, false}},
        SelectionCase{"Type0At320x180", 0, {D, D, 1, D, D, D, D, D},
                      {c::kMPEG4, 512000, 320, 176, 0.0, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type9XvidPcm", 9, {2, D, D, D, 2, D, D, D},
                      {c::kXVID, 512000, 480, 320, 0.0, c::kPCM_S16LE, 80000, 2, 44100, false}},
        SelectionCase{"Type1At12k2And29fps", 1, {D, D, D, 6, D, 7, D, D},
                      {c::kH263, 120000, 352, 288, 29.97, c::kAMR_NB, 12200, 1, 8000, false}},
        // Audio-only types keep the video fields, even with video positions given.
        SelectionCase{"Type5KeepsVideo", 5, {0, 0, 0, 1, D, D, D, D},
                      {-7, -7, -7, -7, -7.5, c::kMP3, 80000, 2, 44100, true}},
        SelectionCase{"Type6KeepsVideo", 6, {0, 0, 0, 1, 1, 7, 0, 0},
                      {-7, -7, -7, -7, -7.5, c::kWMAV2, 192000, 1, 48000, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MappingTest, AudioOnlySwitchFollowsTheLastType) {
  Apply(5, Defaults(5));
  EXPECT_TRUE(job->m_bAudioOnly);
  Apply(3, Defaults(3));
  EXPECT_FALSE(job->m_bAudioOnly);
  Apply(6, kNoSelection);
  EXPECT_TRUE(job->m_bAudioOnly);
}

}  // namespace
}  // namespace tovanta
