// The timeline's rules on plain numbers, without any media: the frame-rate grid, trims,
// the origin, late and interrupted sound, timestamp jumps, the percentage and short ends.
#include "engine/timeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovanta {
namespace {

// ---- the frame-rate grid -------------------------------------------------------------------

struct GridCase {
  const char* name;
  double period;   // the output's frame period
  double span;     // the range (negative end: unbounded)
  bool bounded;
  std::vector<double> times;     // pictures' times from the origin
  std::vector<int64_t> slots;    // where each goes (-1 dropped)
  bool doneAfter;                // the pictures' range is covered afterwards
};

const GridCase kGridCases[] = {
    {"same_rate", 0.04, 10.0, true, {0.0, 0.04, 0.08, 0.12}, {0, 1, 2, 3}, false},
    // Twice the output's rate: a picture may start up to a period early, later ones wait.
    {"double_rate_drops_every_other", 0.04, 10.0, true, {0.0, 0.02, 0.04, 0.06, 0.08}, {0, 1, 2, -1, 3}, false},
    // A slow source leaves slots out; the next picture goes to its own time.
    {"slow_source_skips_slots", 0.04, 10.0, true, {0.0, 0.1, 0.2}, {0, 2, 5}, false},
    // Pictures before the origin (a seek to the key frame before the start) go from slot
    // 0 on, at most a period early.
    {"before_origin_starts_at_zero", 0.04, 10.0, true, {-0.5, -0.46, 0.0, 0.04}, {0, 1, -1, 2}, false},
    // A 0.1 s range at 25 fps holds three slots (the third reaches past 0.08 s).
    {"trim_caps_the_grid", 0.04, 0.1, true, {0.0, 0.04, 0.08, 0.12, 0.16}, {0, 1, 2, -1, -1}, true},
    {"empty_range_takes_nothing", 0.04, 0.0, true, {0.0}, {-1}, true},
    {"unbounded_runs_on", 0.04, 0.0, false, {0.0, 1000.0}, {0, 25000}, false},
    // NTSC's period: float rounding must not push a picture into the next slot.
    {"ntsc_period", 1001.0 / 30000.0, 10.0, true, {0.0, 1001.0 / 30000.0, 2 * 1001.0 / 30000.0}, {0, 1, 2}, false},
};

class TimelineGridTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(TimelineGridTest, EachPictureGoesToItsSlot) {
  const GridCase& c = GetParam();
  Timeline timeline;
  timeline.SetRange(0.0, c.bounded ? c.span : -1.0, c.span);
  timeline.SetVideo(c.period, 0.04);
  ASSERT_EQ(c.times.size(), c.slots.size());
  for (size_t i = 0; i < c.times.size(); ++i) EXPECT_EQ(timeline.PlaceOnGrid(c.times[i]), c.slots[i]) << "picture " << i;
  EXPECT_EQ(timeline.VideoDone(), c.doneAfter);
}

INSTANTIATE_TEST_SUITE_P(Timeline, TimelineGridTest, ::testing::ValuesIn(kGridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineRules, RepeatedPicturesMoveTheGridAndTheSoundDecidesHowFar) {
  Timeline timeline;
  timeline.SetRange(0.0, 30.0, 30.0);
  timeline.SetVideo(1.0, 1.0);  // one picture a second
  EXPECT_EQ(timeline.PlaceOnGrid(0.0), 0);
  // Sound runs far ahead: the last picture is repeated up to 20 s behind it; at the end
  // up to the sound's end, never past the range.
  EXPECT_EQ(timeline.SlotsForSound(10.0, false), 0);
  EXPECT_EQ(timeline.SlotsForSound(25.4, false), 5);
  EXPECT_EQ(timeline.SlotsForSound(10.2, true), 11);
  EXPECT_EQ(timeline.SlotsForSound(40.0, true), 30);
  timeline.MoveGridTo(11);
  EXPECT_EQ(timeline.PlaceOnGrid(3.0), -1) << "a picture whose slot a repeated one took is dropped";
  EXPECT_EQ(timeline.PlaceOnGrid(12.0), 12);
  timeline.MoveGridTo(5);  // never back
  EXPECT_EQ(timeline.NextSlot(), 13);
}

TEST(TimelineRules, PicturesWithoutTimeFollowTheLastOne) {
  Timeline timeline;
  timeline.SetRange(0.0, 10.0, 10.0);
  timeline.SetVideo(0.04, 0.1);
  timeline.AdoptFirstPacketTime(2.0);
  EXPECT_DOUBLE_EQ(timeline.PictureTime(std::nullopt), 0.0);
  EXPECT_DOUBLE_EQ(timeline.PictureTime(2.5), 0.5);
  EXPECT_DOUBLE_EQ(timeline.PictureTime(std::nullopt), 0.6);
}

// ---- the origin and trims --------------------------------------------------------------------

TEST(TimelineRules, TheOriginIsTheEarliestStreamStartOrTheFirstPacketOrTheTrimStart) {
  {
    Timeline t;  // from the beginning: the earlier of the streams' starts
    t.OfferStreamStart(1.5);
    t.OfferStreamStart(1.2);
    t.AdoptFirstPacketTime(0.9);
    EXPECT_DOUBLE_EQ(t.Origin(), 1.2);
    EXPECT_FALSE(t.DropsBeforeStart());
  }
  {
    Timeline t;  // after a seek: the first timed packet, once
    EXPECT_FALSE(t.HaveOrigin());
    t.AdoptFirstPacketTime(9.6);
    t.AdoptFirstPacketTime(9.64);
    EXPECT_TRUE(t.HaveOrigin());
    EXPECT_DOUBLE_EQ(t.Origin(), 9.6);
  }
  {
    Timeline t;  // read again from the beginning: exactly the trim start, earlier frames go
    t.SetRange(10.0, 20.0, 10.0);
    t.SetVideo(0.04, 0.04);
    t.SetAudio(48000);
    t.SetOriginDroppingWhatLiesBefore(10.0);
    t.AdoptFirstPacketTime(0.0);
    EXPECT_DOUBLE_EQ(t.Origin(), 10.0);
    EXPECT_TRUE(t.PictureBeforeStart(t.PictureTime(9.95)));
    EXPECT_FALSE(t.PictureBeforeStart(t.PictureTime(9.97))) << "a picture that still shows at the start stays";
    EXPECT_EQ(t.SamplesBeforeStart(-0.5, 44100), 22050);
    EXPECT_EQ(t.SamplesBeforeStart(0.1, 44100), 0);
  }
  Timeline sought;  // a seek that worked drops nothing
  sought.SetRange(10.0, 20.0, 10.0);
  sought.AdoptFirstPacketTime(9.5);
  EXPECT_EQ(sought.SamplesBeforeStart(-0.5, 44100), 0);
  EXPECT_FALSE(sought.PictureBeforeStart(-1.0));
}

struct RangeCase {
  const char* name;
  double start, end, span, listed;
  int sampleRate;
  int64_t sampleCap;
  double rangeSeconds;
};

const RangeCase kRangeCases[] = {
    {"trim", 10.0, 20.0, 10.0, 60.0, 44100, 441000, 10.0},
    {"fraction_of_a_second", 0.0, 2.5, 2.5, 3.0, 22050, 55125, 2.5},
    {"end_before_start", 5.0, 3.0, -2.0, 10.0, 8000, -16000, 0.0},
    {"to_the_end", 4.0, -1.0, 0.0, 10.0, 48000, INT64_MAX, 6.0},
    {"to_the_end_unknown_length", 4.0, -1.0, 0.0, -1.0, 48000, INT64_MAX, 0.0},
};

class TimelineRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(TimelineRangeTest, TheRangeBoundsTheSoundAndTellsItsLength) {
  const RangeCase& c = GetParam();
  Timeline t;
  t.SetRange(c.start, c.end, c.span);
  t.SetAudio(c.sampleRate);
  EXPECT_EQ(t.SampleCap(), c.sampleCap);
  EXPECT_EQ(t.AudioDone(), c.sampleCap <= 0);
  EXPECT_DOUBLE_EQ(Timeline::RangeSeconds(c.start, c.end, c.span, c.listed), c.rangeSeconds);
}

INSTANTIATE_TEST_SUITE_P(Timeline, TimelineRangeTest, ::testing::ValuesIn(kRangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimelineRules, TheRangeIsCoveredWhenEveryStreamPresentIsDone) {
  Timeline both;
  both.SetRange(0.0, 1.0, 1.0);
  both.SetVideo(0.5, 0.5);
  both.SetAudio(8000);
  EXPECT_EQ(both.PlaceOnGrid(0.0), 0);
  EXPECT_EQ(both.PlaceOnGrid(0.5), 1);
  EXPECT_EQ(both.PlaceOnGrid(1.0), -1);
  EXPECT_FALSE(both.RangeCovered()) << "the sound is still short of the range";
  both.EndAudio();
  EXPECT_TRUE(both.RangeCovered());

  Timeline soundOnly;
  soundOnly.SetRange(0.0, 1.0, 1.0);
  soundOnly.SetAudio(8000);
  EXPECT_FALSE(soundOnly.RangeCovered());
  soundOnly.EndAudio();
  EXPECT_TRUE(soundOnly.RangeCovered());

  Timeline toTheEnd;  // only the input's end ends it
  toTheEnd.SetRange(0.0, -1.0, 0.0);
  toTheEnd.SetAudio(8000);
  toTheEnd.EndAudio();
  EXPECT_FALSE(toTheEnd.RangeCovered());
}

// ---- sound: late start and gaps -----------------------------------------------------------

TEST(TimelineRules, LateSoundStartsBehindSilenceAndGapsAreFilledButNotJumps) {
  struct Frame {
    std::optional<double> t;  // from the origin
    double gap;               // silence expected before it
  };
  const double f = 1024.0 / 48000.0;  // one frame
  const Frame frames[] = {
      {0.0, 0.0},           {f, 0.0},
      {2 * f + 0.015, 0.0},  // under 20 ms: the timestamps' rounding
      {3 * f + 0.015 + 0.1, 0.1},
      {std::nullopt, 0.0},  // untimed: the next is not compared with it
      {100.0, 0.0},
      {130.0 + f, 0.0},     // 30 s on: a jump of the clock, no silence
  };
  Timeline t;
  t.SetRange(0.0, -1.0, 0.0);
  t.SetAudio(48000);
  for (size_t i = 0; i < std::size(frames); ++i)
    EXPECT_NEAR(t.GapSilence(frames[i].t, f), frames[i].gap, 1e-9) << "frame " << i;

  struct Lead {
    std::optional<double> t;
    double silence;
  };
  for (const Lead& c : {Lead{0.3, 0.3}, Lead{0.0004, 0.0}, Lead{-0.2, 0.0}, Lead{std::nullopt, 0.0}}) {
    Timeline late;
    EXPECT_FALSE(late.AudioStarted());
    EXPECT_DOUBLE_EQ(late.LeadingSilence(c.t), c.silence);
    EXPECT_TRUE(late.AudioStarted());
  }
}

// ---- timestamp jumps -------------------------------------------------------------------------

TEST(TimestampJoinTest, RecordingsJoinedEndToEndKeepOneTimeline) {
  struct Packet {
    TimestampJoin::Stream stream;
    int64_t dts, duration;  // as read, microseconds
    int64_t joined;         // as converted
  };
  using S = TimestampJoin::Stream;
  const Packet packets[] = {
      {S::kVideo, 0, 40000, 0},
      {S::kAudio, 10000, 20000, 10000},
      {S::kVideo, 40000, 40000, 40000},
      // A second recording whose clock starts an hour later: it goes on where each stream
      // was to go on, and both streams take the same shift.
      {S::kVideo, 3600000000, 40000, 80000},
      {S::kAudio, 3600000000 - 50000, 20000, 30000},
      {S::kVideo, 3600040000, 40000, 120000},
      // Small irregularities are kept as they are.
      {S::kVideo, 3600090000, 40000, 170000},
      // A clock that goes back by a second starts again too.
      {S::kAudio, 3599000000, 20000, 50000},
      {S::kAudio, 3599020000, 20000, 70000},
  };
  TimestampJoin join;
  for (size_t i = 0; i < std::size(packets); ++i) {
    const Packet& p = packets[i];
    const int64_t shifted = p.dts + join.Shift();
    EXPECT_EQ(shifted + join.Follow(p.stream, shifted, p.duration), p.joined) << "packet " << i;
  }
}

// ---- the percentage ---------------------------------------------------------------------------

TEST(TimelineRules, ThePercentageFollowsTheFurtherStreamOrTheBytesRead) {
  Timeline t;
  t.SetRange(0.0, 50.0, 50.0);
  t.SetVideo(0.04, 0.04);
  EXPECT_EQ(t.Percent(t.SecondsDone(0.0), -1, -1), 0);
  EXPECT_EQ(t.PlaceOnGrid(25.46), 636);  // 25.48 s placed
  EXPECT_DOUBLE_EQ(t.SecondsDone(20.0), 637 * 0.04);
  EXPECT_EQ(t.Percent(t.SecondsDone(20.0), -1, -1), 50);
  EXPECT_EQ(t.Percent(t.SecondsDone(30.0), -1, -1), 60) << "the sound is further";
  EXPECT_EQ(t.Percent(55.0, -1, -1), 100);

  Timeline empty;  // a bounded range of no length is done at once
  empty.SetRange(3.0, 3.0, 0.0);
  EXPECT_EQ(empty.Percent(0.0, 10, 100), 100);

  Timeline unknown;  // to the end of an input of unknown length: its bytes
  unknown.SetRange(0.0, -1.0, 0.0);
  unknown.SetLengthToEnd(0.0);
  EXPECT_EQ(unknown.Percent(100.0, 250, 1000), 25);
  EXPECT_EQ(unknown.Percent(100.0, 2000, 1000), 100);
  EXPECT_EQ(unknown.Percent(100.0, 250, -1), 0);

  Timeline stated;  // to the end of an input that states its length
  stated.SetRange(10.0, -1.0, 0.0);
  stated.SetLengthToEnd(50.0);
  EXPECT_DOUBLE_EQ(stated.ProgressLength(), 40.0);
  EXPECT_EQ(stated.Percent(10.0, 999, 1000), 25);
}

// ---- a short end --------------------------------------------------------------------------

struct ShortEndCase {
  const char* name;
  InputEndFacts facts;
  const char* reason;  // "" when the end is not short
};

InputEndFacts Facts(double listed, double reached) {
  InputEndFacts f;
  f.listed = listed;
  f.reachedAny = true;
  f.reached = reached;
  return f;
}

const ShortEndCase kShortEndCases[] = {
    {"cut_file", Facts(10.0, 3.2), "the source ended at 00:00:03 of 00:00:10"},
    {"within_a_second", Facts(10.0, 9.1), ""},
    {"unknown_length", Facts(-1.0, 3.0), ""},
    {"nothing_timed_read", [] { auto f = Facts(10.0, 0.0); f.reachedAny = false; return f; }(), ""},
    {"range_ends_earlier", [] { auto f = Facts(7200.0, 3.0); f.rangeEnd = 3.5; return f; }(), ""},
    {"range_ends_later", [] { auto f = Facts(7200.0, 3.0); f.rangeEnd = 3725.0; return f; }(),
     "the source ended at 00:00:03 of 01:02:05"},
    {"playlist", [] { auto f = Facts(10.0, 3.0); f.playlist = true; return f; }(), ""},
    {"still_growing", [] { auto f = Facts(10.0, 3.0); f.sizeNow = 2000; f.readUpTo = 1000; return f; }(), ""},
    {"unread_pictures_without_stated_sound", [] { auto f = Facts(10.0, 3.0); f.anyUnread = true; return f; }(), ""},
    {"unread_pictures_and_sound_stated_short",
     [] { auto f = Facts(10.0, 3.0); f.anyUnread = true; f.readStated = 3.5; return f; }(), ""},
    {"length_from_bit_rate", [] { auto f = Facts(10.0, 3.0); f.lengthFromBitRate = true; return f; }(), ""},
    {"length_from_bit_rate_but_cut",
     [] { auto f = Facts(10.0, 3.0); f.lengthFromBitRate = true; f.sizeAtOpen = 5000; f.sizeNow = 1500; f.readUpTo = 1500; return f; }(),
     "the source ended at 00:00:03 of 00:00:10"},
};

class ShortEndTest : public ::testing::TestWithParam<ShortEndCase> {};

TEST_P(ShortEndTest, ASourceCutShortIsToldFromOneStillWholeOrGrowing) {
  const ShortEndCase& c = GetParam();
  std::string reason;
  EXPECT_EQ(EndedShort(c.facts, &reason), c.reason[0] != '\0');
  EXPECT_EQ(reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(Timeline, ShortEndTest, ::testing::ValuesIn(kShortEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanta
