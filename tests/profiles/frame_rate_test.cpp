// The frame rate a list entry writes reaches the encoder as the entry's exact fraction.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "engine/output/encoder_choice.h"
#include "golden_catalogue.h"
#include "profiles/mapping.h"

namespace tovanta {
namespace {

constexpr std::array<int, kListCount> kNoSelection = {-1, -1, -1, -1, -1, -1, -1, -1};

std::string Text(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

AVStream SourceStream(AVRational real, AVRational average) {
  AVStream stream{};
  stream.r_frame_rate = real;
  stream.avg_frame_rate = average;
  return stream;
}

TEST(FrameRateChoice, EveryEntryGivesItsExactFractionOrTheSourceRate) {
  const AVStream source = SourceStream({50, 1}, {50, 1});
  auto job = std::make_unique<ConversionJob>();
  int checked = 0;
  for (const golden::Type& type : golden::Catalogue()) {
    const auto& entries = type.lists[kListFrameRate].entries;
    for (size_t pos = 0; pos < entries.size(); ++pos) {
      const golden::Entry& e = entries[pos];
      auto positions = kNoSelection;
      positions[kListFrameRate] = static_cast<int>(pos);
      ApplyConversionParameters(*job, type.index, positions);
      const AVRational expected = e.rateNum > 0 ? AVRational{e.rateNum, e.rateDen} : source.r_frame_rate;
      EXPECT_EQ(Text(ChooseVideoRate(*job, &source)), Text(expected)) << "type " << type.index << " entry " << e.text;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 9 * 8);  // nine video types with eight frame rates each
}

struct ChoiceCase {
  const char* name;
  double frameRate;     // m_dFrameRate
  AVRational fraction;  // m_outputRateNum/m_outputRateDen; 0/0: the record has none
  bool withSource;
  AVRational real, average;  // the source stream's rates
  AVRational expected;
  double fastest = 0.0;  // the container's fastest rate (0: no limit)
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class FrameRateChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FrameRateChoiceTest, ChoosesTheRate) {
  const ChoiceCase& c = GetParam();
  auto job = std::make_unique<ConversionJob>();
  job->m_dFrameRate = c.frameRate;
  job->m_outputRateNum = c.fraction.num;
  job->m_outputRateDen = c.fraction.den;
  const AVStream source = SourceStream(c.real, c.average);
  EXPECT_EQ(Text(ChooseVideoRate(*job, c.withSource ? &source : nullptr, c.fastest)), Text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRateChoiceTest,
    ::testing::Values(
        ChoiceCase{"FractionWinsOverTheSource", 29.97, {30000, 1001}, true, {25, 1}, {25, 1}, {30000, 1001}},
        ChoiceCase{"FractionIsReduced", 29.97, {60000, 2002}, true, {25, 1}, {25, 1}, {30000, 1001}},
        ChoiceCase{"KeepTakesTheRealRate", 0.0, {0, 1}, true, {25, 1}, {24, 1}, {25, 1}},
        ChoiceCase{"KeepSkipsARealRateAbove120", 0.0, {0, 1}, true, {90000, 1}, {30, 1}, {30, 1}},
        ChoiceCase{"KeepSkipsARealRateFinerThanTheLimit", 0.0, {0, 1}, true, {120000, 1001}, {60, 1}, {60, 1}},
        // Fast cameras: a real rate above 120 that the average bears out is the picture rate.
        ChoiceCase{"KeepTakesA240FpsSlowMotionRate", 0.0, {0, 1}, true, {240, 1}, {240, 1}, {240, 1}},
        ChoiceCase{"KeepTakesA1000FpsRate", 0.0, {0, 1}, true, {1000, 1}, {999, 1}, {1000, 1}},
        ChoiceCase{"KeepTakesAFastAverageBesideATickRate", 0.0, {0, 1}, true, {90000, 1}, {240, 1}, {240, 1}},
        // Up to the container's limit: every n-th picture where it holds fewer.
        ChoiceCase{"KeepDividesAFastRateForTheContainer", 0.0, {0, 1}, true, {1000, 1}, {1000, 1}, {250, 1}, 255.0},
        ChoiceCase{"KeepTakesARateAtTheContainersLimit", 0.0, {0, 1}, true, {1000, 1}, {1000, 1}, {1000, 1}, 1000.0},
        ChoiceCase{"KeepHalvesA2000FpsRateForMilliseconds", 0.0, {0, 1}, true, {2000, 1}, {2000, 1}, {1000, 1}, 1000.0},
        ChoiceCase{"AnEntryIsNotDivided", 30.0, {30, 1}, true, {1000, 1}, {1000, 1}, {30, 1}, 25.0},
        ChoiceCase{"KeepWithNoUsableRateGives25", 0.0, {0, 1}, true, {0, 0}, {0, 0}, {25, 1}},
        ChoiceCase{"KeepWithoutASourceGives25", 0.0, {0, 1}, false, {0, 0}, {0, 0}, {25, 1}},
        // A record filled without the lists has no fraction: its m_dFrameRate decides.
        ChoiceCase{"NoFractionTakesTheFrameRate", 15.0, {0, 0}, true, {25, 1}, {25, 1}, {15, 1}},
        ChoiceCase{"NoFractionAndNoFrameRateKeeps", 0.0, {0, 0}, true, {24, 1}, {24, 1}, {24, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta
