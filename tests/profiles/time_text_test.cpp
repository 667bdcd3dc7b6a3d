/*
 * Checks the conversion between a count of seconds and hours:minutes:seconds text, in both
 * directions. One table holds canonical texts that must survive the round trip, and a second holds
 * loose input that is only parsed. Separate tests cover negative counts, digit strings past 32
 * bits and durations wider than 32 bits.
 */
#include "profiles/time_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace tovanta {
namespace {

struct FormatCase {
  int32_t seconds;
  const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failing case prints as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.seconds; }

class FormatTimeTextTest : public ::testing::TestWithParam<FormatCase> {};

// A row must hold the exact text the formatter writes, so loose spellings such as "90" belong in
// the parse table.
TEST_P(FormatTimeTextTest, FormatsAndParsesBack) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatTimeText(c.seconds), c.text);
  EXPECT_EQ(ParseTimeText(c.text), c.seconds);
}

// Hours are padded to two digits and then grow. The largest row is 596523 * 3600 + 14 * 60 + 7 =
// 2147483647.
INSTANTIATE_TEST_SUITE_P(Examples, FormatTimeTextTest,
                         ::testing::Values(FormatCase{0, "00:00:00"}, FormatCase{59, "00:00:59"},
                                           FormatCase{60, "00:01:00"}, FormatCase{75, "00:01:15"},
                                           FormatCase{3600, "01:00:00"}, FormatCase{3725, "01:02:05"},
                                           FormatCase{35999, "09:59:59"}, FormatCase{36000, "10:00:00"},
                                           FormatCase{360000, "100:00:00"}, FormatCase{360425, "100:07:05"},
                                           FormatCase{INT32_MAX, "596523:14:07"}));

TEST(FormatTimeText, NegativeSecondsReadBackAsToTheEnd) {
  for (int32_t s : {-1, -59, -3600, INT32_MIN}) {
    EXPECT_EQ(FormatTimeText(s), "--:--:--") << s;
  }
  // The count itself is lost: -5 comes back as -1.
  EXPECT_EQ(ParseTimeText(FormatTimeText(-5)), -1);
}

struct ParseCase {
  const char* text;
  int32_t seconds;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseTimeTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTimeTextTest, Reads) { EXPECT_EQ(ParseTimeText(GetParam().text), GetParam().seconds) << GetParam().text; }

// Parts without leading digits count as 0, and signed parts are summed: "+1:00:-5" is 3600 + 0 - 5
// = 3595. With a single colon, "1:30" uses the 30 as minutes and again as seconds.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTimeTextTest,
    ::testing::Values(ParseCase{"", 0}, ParseCase{"90", 90}, ParseCase{"1:30:00", 5400},
                      ParseCase{"aa:bb:cc", 0}, ParseCase{"aa:01:15", 75}, ParseCase{"01:bb:15", 3615},
                      ParseCase{"01:02:cc", 3720},
                      // minutes are the two characters after the first colon only
                      ParseCase{"00:123:00", 720},
                      // seconds come after the last colon
                      ParseCase{"1:30", 3600 + 1800 + 30},
                      // blanks and a sign lead, reading stops at a non-digit
                      ParseCase{" 01: 2:03", 3723}, ParseCase{"+1:00:-5", 3595}, ParseCase{"2x:10y:5z", 7805},
                      ParseCase{":", 0}, ParseCase{"--:--:-1", -1}, ParseCase{"--:--:--x", 0}));

TEST(ParseTimeText, HugeDigitStringsStayDefined) {
  // Each part saturates at the 32-bit limit; the sum is 32-bit arithmetic that wraps.
  EXPECT_EQ(ParseTimeText("99999999999999999999999999"), INT32_MAX);
  EXPECT_EQ(ParseTimeText("-99999999999999999999999999"), INT32_MIN);
  EXPECT_EQ(ParseTimeText("00:00:2147483647"), INT32_MAX);
  // Computed unsigned because signed overflow is undefined; the sum wraps to 2147480047.
  const uint32_t wrapped = static_cast<uint32_t>(INT32_MAX) * 3600u + static_cast<uint32_t>(INT32_MAX);
  EXPECT_EQ(ParseTimeText("99999999999999999999:00:99999999999999999999"), static_cast<int32_t>(wrapped));
}

TEST(DurationText, FormatsWideAndMissingDurations) {
  EXPECT_EQ(DurationText(0), "00:00:00");
  EXPECT_EQ(DurationText(3725), "01:02:05");
  EXPECT_EQ(DurationText(-1), "--:--:--");
  EXPECT_EQ(DurationText(INT64_MIN / 1000000), "--:--:--");  // the missing-time marker in seconds
  // Beyond 32 bits the text is still the whole number of hours, not a truncation.
  EXPECT_EQ(DurationText(int64_t{INT32_MAX} + 1), "596523:14:08");
}

}  // namespace
}  // namespace tovanta
