#include "profiles/time_left.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tovanta {
namespace {

struct Tick {
  double wall, done, total;
};

// Ticks every `step` seconds from `from` to `to` (inclusive) while the job converts at
// `rate` source seconds a second, starting from `done`.
std::vector<Tick> Ramp(double from, double to, double done, double rate, double total, double step = 0.3) {
  std::vector<Tick> ticks;
  for (int i = 0;; ++i) {
    const double t = from + i * step;
    if (t > to + 1e-9) break;
    ticks.push_back({t, done + (t - from) * rate, total});
  }
  return ticks;
}

std::vector<Tick> Then(std::vector<Tick> a, const std::vector<Tick>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  std::vector<Tick> ticks;
  std::optional<double> expected;  // after the last tick; nullopt: unknown
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TimeLeftTable : public ::testing::TestWithParam<Case> {};

TEST_P(TimeLeftTable, GivesTheSecondsLeftOrUnknown) {
  const Case& c = GetParam();
  TimeLeftEstimator estimator;
  std::optional<double> left;
  for (const Tick& t : c.ticks) {
    left = estimator.Update(t.wall, t.done, t.total);
    if (left) {
      ASSERT_GE(*left, 0.0) << "at " << t.wall;
    }
  }
  ASSERT_EQ(left.has_value(), c.expected.has_value()) << (left ? *left : -1.0);
  if (c.expected) {
    EXPECT_NEAR(*left, *c.expected, 0.05);
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Ticks, TimeLeftTable,
    ::testing::Values(
        // 2 source seconds a second: 100 - 40 seconds left at 2x.
        Case{"SteadyRate", Ramp(0, 20.1, 0, 2, 100), (100 - 40.2) / 2},
        Case{"FirstTicksNothingYet", Ramp(0, 2.7, 0, 2, 100), std::nullopt},
        Case{"AfterThreeSecondsARate", Ramp(0, 3.3, 0, 2, 100), (100 - 6.6) / 2},
        // Five seconds of opening the first file convert nothing; the rate is measured from
        // when the conversion starts (3.3 s of it), not over the 8.4 s.
        Case{"SlowStartIsNotCounted", Then(Ramp(0, 4.8, 0, 0, 100), Ramp(5.1, 8.4, 0, 1, 100)), 100 - 3.3},
        Case{"SlowStartStillMeasuring", Then(Ramp(0, 4.8, 0, 0, 100), Ramp(5.1, 7.5, 0, 1, 100)), std::nullopt},
        // Four times as fast after 30 s (more files at once): once the window has passed
        // the change the estimate is the new rate's alone.
        Case{"SpeedUpSettles", Then(Ramp(0, 30, 0, 1, 500), Ramp(30.3, 48, 30.3 * 1, 4, 500)),
             (500 - (30.3 + 17.7 * 4)) / 4},
        // A stall: within the window the figure only grows; after a whole window without a
        // second converted it is unknown.
        Case{"StallBecomesUnknown", Then(Ramp(0, 20, 0, 1, 100), Ramp(20.3, 40, 20, 0, 100)), std::nullopt},
        Case{"UnknownTotal", Ramp(0, 20, 0, 2, 0), std::nullopt},
        Case{"NegativeTotal", Ramp(0, 20, 0, 2, -5), std::nullopt},
        Case{"AllDone", Ramp(0, 21, 0, 5, 100), 0.0},
        Case{"DoneAtTheFirstTick", {{0, 10, 10}}, 0.0},
        // Far too slow to mean anything (a second in 3 years): unknown, not 3 years.
        Case{"AbsurdFigureIsUnknown", Ramp(0, 20, 0, 1e-8, 1e6), std::nullopt},
        // The clock going back, or the count going down, starts the measurement afresh:
        // unknown at first, then the rate since.
        Case{"ClockWentBack", Then(Ramp(10, 30, 0, 1, 100), Ramp(0, 2, 20, 1, 100)), std::nullopt},
        Case{"ClockWentBackMeasuredAgain", Then(Ramp(10, 30, 0, 1, 100), Ramp(0, 4.2, 20, 1, 100)), 100 - 24.2},
        Case{"CountWentDown", Then(Ramp(0, 20, 0, 1, 100), {{20.3, 5, 100}}), std::nullopt},
        Case{"CountWentDownMeasuredAgain", Then(Ramp(0, 20, 0, 1, 100), Ramp(20.3, 24.5, 5, 2, 100)),
             (100 - 13.4) / 2},
        Case{"NotANumber", Then(Ramp(0, 20, 0, 1, 100), {{20.3, kNaN, 100}}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Through a stall the figure never shrinks or goes negative, and the rate measured goes to 0.
TEST(TimeLeft, StallOnlyGrowsThenUnknown) {
  TimeLeftEstimator estimator;
  for (const Tick& t : Ramp(0, 20, 0, 1, 100)) estimator.Update(t.wall, t.done, t.total);
  double last = 0.0;
  bool unknown = false;
  for (const Tick& t : Ramp(20.3, 40, 20, 0, 100)) {
    const std::optional<double> left = estimator.Update(t.wall, t.done, t.total);
    if (!left) {
      unknown = true;
      continue;
    }
    EXPECT_FALSE(unknown) << "known again at " << t.wall;
    EXPECT_GE(*left, last) << t.wall;
    last = *left;
  }
  EXPECT_TRUE(unknown);
  EXPECT_EQ(estimator.Rate(), std::optional<double>(0.0));
}

// A rate is measured even where the total is unknown; Reset forgets it.
TEST(TimeLeft, RateWithoutTotalAndReset) {
  TimeLeftEstimator estimator;
  for (const Tick& t : Ramp(0, 10, 0, 2, 0)) estimator.Update(t.wall, t.done, t.total);
  ASSERT_TRUE(estimator.Rate());
  EXPECT_NEAR(*estimator.Rate(), 2.0, 1e-9);
  estimator.Reset();
  EXPECT_FALSE(estimator.Update(10.3, 20.6, 100).has_value());
  EXPECT_FALSE(estimator.Rate()) << "no measurement yet";
}

}  // namespace
}  // namespace tovanta
