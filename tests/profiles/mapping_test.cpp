/*
 * Checks that ApplyConversionParameters turns a type and eight list positions into the right
 * fields of a ConversionJob and touches no other setting. The job is first filled with sentinel
 * values, then the parameters are applied and the fields are read back as one Settings value, so a
 * stray write fails the comparison just as a missing one does. Two sweeps cover each list position
 * by position, taking expected values or entry counts from the golden catalogue. The named
 * selections spell out their expected settings in full.
 */
#include "profiles/mapping.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <tuple>

#include "golden_catalogue.h"

namespace tovanta {
namespace {

namespace c = codec;

// The output settings (the frame rate also as its exact fraction) and the audio-only
// switch, as one comparable value.
struct Settings {
  // Member order matters: Read, kSentinel and the selection cases all fill this aggregate by
  // position.
  int32_t videoCodec, videoBitRate, width, height;
  double frameRate;
  int32_t rateNum, rateDen;
  int32_t audioCodec, audioBitRate, channels, sampleRate;
  bool audioOnly;
  // Compares member by member, the frame rate exactly too, which works because both sides hold a
  // listed value and not a computed one.
  bool operator==(const Settings&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the values would appear
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << "{v " << s.videoCodec << ", " << s.videoBitRate << ", " << s.width << "x" << s.height << ", "
            << s.frameRate << " (" << s.rateNum << "/" << s.rateDen << ") fps; a " << s.audioCodec << ", "
            << s.audioBitRate << ", " << s.channels << " ch, " << s.sampleRate << " Hz; audioOnly " << s.audioOnly << "}";
}

Settings Read(const ConversionJob& job) {
  return {job.m_nVideoCodecId, job.m_nVideoBitRate, job.m_nWidth,         job.m_nHeight,
          job.m_dFrameRate,    job.m_outputRateNum, job.m_outputRateDen, job.m_nAudioCodecId,
          job.m_nAudioBitRate, job.m_nChannels,     job.m_nSampleRate,   job.m_bAudioOnly};
}

// Values no table holds, so any write shows.
constexpr Settings kSentinel{-7, -7, -7, -7, -7.5, -7, -7, -7, -7, -7, -7, false};

// The counterpart of Read. A setting added to one must be added to the other, or it would keep the
// value of the previous round unnoticed.
void Write(ConversionJob& job, const Settings& s) {
  job.m_nVideoCodecId = s.videoCodec;
  job.m_nVideoBitRate = s.videoBitRate;
  job.m_nWidth = s.width;
  job.m_nHeight = s.height;
  job.m_dFrameRate = s.frameRate;
  job.m_outputRateNum = s.rateNum;
  job.m_outputRateDen = s.rateDen;
  job.m_nAudioCodecId = s.audioCodec;
  job.m_nAudioBitRate = s.audioBitRate;
  job.m_nChannels = s.channels;
  job.m_nSampleRate = s.sampleRate;
  job.m_bAudioOnly = s.audioOnly;
}

// -1 matches no entry, so a test starts from here and sets just the one list it is about.
constexpr std::array<int, kListCount> kNoSelection = {-1, -1, -1, -1, -1, -1, -1, -1};

class MappingTest : public ::testing::Test {
 protected:
  // Runs once per test, so a loop that applies several selections has to write the sentinel again
  // itself.
  void SetUp() override { Write(*job, kSentinel); }
  // Does not reset the job first: whatever earlier calls wrote stays unless this one overwrites
  // it.
  Settings Apply(int type, const std::array<int, kListCount>& positions) {
    ApplyConversionParameters(*job, type, positions);
    return Read(*job);
  }
  std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
};

// --- Every entry of every list of every type, one list selected at a time ---

// The settings after selecting only `position` of `list` in `type`, from the sentinel.
Settings ExpectedAfter(int type, ParamList list, size_t position) {
  const golden::Type& t = golden::Catalogue()[static_cast<size_t>(type)];
  // Unchecked access: the caller must have made sure that position lies within the golden list.
  const golden::Entry& e = t.lists[list].entries[position];
  Settings s = kSentinel;
  // The switch is expected to follow the type whichever list is selected, so it is set before
  // looking at the list.
  s.audioOnly = t.audioOnly;
  switch (list) {
    case kListVideoCodec: s.videoCodec = e.value; break;
    case kListVideoBitRate: s.videoBitRate = e.value; break;
    // One entry fills two fields: position 1 in type 0 gives width 320 and height 176.
    case kListFrameSize: std::tie(s.width, s.height) = std::tie(e.width, e.height); break;
    // One entry fills three fields: position 6 in type 0 gives 29.97, 30000 and 1001.
    case kListFrameRate: std::tie(s.frameRate, s.rateNum, s.rateDen) = std::tie(e.fps, e.rateNum, e.rateDen); break;
    case kListAudioCodec: s.audioCodec = e.value; break;
    case kListAudioBitRate: s.audioBitRate = e.value; break;
    case kListChannels: s.channels = e.value; break;
    case kListSampleRate: s.sampleRate = e.value; break;
    default: break;
  }
  return s;
}

size_t ValueCount(int type, ParamList list) {
  return golden::Catalogue()[static_cast<size_t>(type)].lists[list].entries.size();
}

TEST_F(MappingTest, EveryEntryWritesItsValueAndNothingElse) {
  for (int type = 0; type < kConversionTypeCount; ++type) {
    for (int k = 0; k < kListCount; ++k) {
      const auto list = static_cast<ParamList>(k);
      const auto& entries = GetConversionType(type).lists[k].entries;
      // This has to stop the test, not just report, because ExpectedAfter uses the same positions
      // to index the golden entries. For type 0 the eight lists add up to 42 entries.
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
    // Stated by number instead of read from the golden table; even with nothing selected, the type
    // alone decides the switch.
    expected.audioOnly = type == 5 || type == 6;
    for (int k = 0; k < kListCount; ++k) {
      // The first position after the last entry. For an empty list, such as the video lists of
      // type 5, this is 0.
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
  // Also becomes part of the test's name, so it must be unique and made of characters GoogleTest
  // accepts there.
  const char* name;
  int type;
  std::array<int, kListCount> positions;  // -2: the type's default for that list
  Settings expected;
};

void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

// Takes the job and Apply from MappingTest, and so also starts each case from the sentinel.
class SelectionTest : public MappingTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, WritesTheSettings) {
  const SelectionCase& sc = GetParam();
  auto positions = sc.positions;
  // These come from the code under test, so the all-defaults cases check the default positions
  // along with the values: in type 0, bit rate position 3 must lead to 512000.
  const auto defaults = DefaultPositions(sc.type);
  for (int k = 0; k < kListCount; ++k)
    if (positions[k] == -2) positions[k] = defaults[k];
  EXPECT_EQ(Apply(sc.type, positions), sc.expected);
}

// Must equal the marker that WritesTheSettings replaces, and differ from -1, which is passed on as
// no selection.
constexpr int D = -2;
constexpr std::array<int, kListCount> kAllDefaults = {D, D, D, D, D, D, D, D};

// Positions follow ParamList order. In Type1At12k2And29fps the 6 picks frame rate 30000/1001 and
// the 7 picks audio bit rate 12200, while the other lists keep their defaults.
INSTANTIATE_TEST_SUITE_P(
    Selections, SelectionTest,
    ::testing::Values(
        SelectionCase{"Type0Defaults", 0, kAllDefaults,
                      {c::kMPEG4, 512000, 480, 320, 0.0, 0, 1, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type1Defaults", 1, kAllDefaults,
                      {c::kH263, 120000, 352, 288, 0.0, 0, 1, c::kAMR_NB, 6700, 1, 8000, false}},
        SelectionCase{"Type2Defaults", 2, kAllDefaults,
                      {c::kFLV1, 512000, 480, 320, 0.0, 0, 1, c::kMP3, 80000, 2, 44100, false}},
        SelectionCase{"Type10Defaults", 10, kAllDefaults,
                      {c::kH264, 512000, 720, 576, 0.0, 0, 1, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type10At48000", 10, {D, D, D, D, D, D, D, 0},
                      {c::kH264, 512000, 720, 576, 0.0, 0, 1, c::kAAC, 80000, 2, 48000, false}},
        SelectionCase{"Type0At22050", 0, {D, D, D, D, D, D, D, 4},
                      {c::kMPEG4, 512000, 480, 320, 0.0, 0, 1, c::kAAC, 80000, 2, 22050, false}},
        SelectionCase{"Type0At320x180", 0, {D, D, 1, D, D, D, D, D},
                      {c::kMPEG4, 512000, 320, 176, 0.0, 0, 1, c::kAAC, 80000, 2, 44100, false}},
        SelectionCase{"Type9XvidPcm", 9, {2, D, D, D, 2, D, D, D},
                      {c::kXVID, 512000, 480, 320, 0.0, 0, 1, c::kPCM_S16LE, 80000, 2, 44100, false}},
        SelectionCase{"Type1At12k2And29fps", 1, {D, D, D, 6, D, 7, D, D},
                      {c::kH263, 120000, 352, 288, 29.97, 30000, 1001, c::kAMR_NB, 12200, 1, 8000, false}},
        // Audio-only types keep the video fields, even with video positions given.
        SelectionCase{"Type5KeepsVideo", 5, {0, 0, 0, 1, D, D, D, D},
                      {-7, -7, -7, -7, -7.5, -7, -7, c::kMP3, 80000, 2, 44100, true}},
        SelectionCase{"Type6KeepsVideo", 6, {0, 0, 0, 1, 1, 7, 0, 0},
                      {-7, -7, -7, -7, -7.5, -7, -7, c::kWMAV2, 192000, 1, 48000, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// One job goes through three types in turn, showing that the switch is cleared as well as set.
TEST_F(MappingTest, AudioOnlySwitchFollowsTheLastType) {
  Apply(5, DefaultPositions(5));
  EXPECT_TRUE(job->m_bAudioOnly);
  Apply(3, DefaultPositions(3));
  EXPECT_FALSE(job->m_bAudioOnly);
  // No entry is selected here, so the switch can only come from the type.
  Apply(6, kNoSelection);
  EXPECT_TRUE(job->m_bAudioOnly);
}

}  // namespace
}  // namespace tovanta
