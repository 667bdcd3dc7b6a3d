// The JSON results: how names are escaped, what each object holds, and the files' times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/json_report.h"
#include "cli/report.h"
#include "profiles/monitor.h"

namespace tovanta::cli {
namespace {

// The name ends up as a gtest suffix through the lambda below, so it must be unique and hold
// letters, digits and underscores alone. The text is a std::string so that it can carry a NUL
// byte.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string json;
};

class JsonStringTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonOrATerminalCannotTake) {
  EXPECT_EQ(JsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JsonStringTest,
    ::testing::Values(
        EscapeCase{"plain", "/home/u/clip.mp4", "\"/home/u/clip.mp4\""},
        EscapeCase{"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        EscapeCase{"short_escapes", "\t\n\r\b\f", "\"\\t\\n\\r\\b\\f\""},
        EscapeCase{"other_controls", std::string("\x01\x1b[2J\x7f", 6), "\"\\u0001\\u001b[2J\\u007f\""},
        EscapeCase{"nul", std::string("a\0b", 3), "\"a\\u0000b\""},
        EscapeCase{"eight_bit_controls_in_utf8", "x\xc2\x9b" "1m\xc2\x85", "\"x\\u009b1m\\u0085\""},
        EscapeCase{"utf8_kept", "猫 café 🎬.mp4", "\"猫 café 🎬.mp4\""},
        EscapeCase{"latin1_byte", "caf\xe9.mp4", "\"caf\\udce9.mp4\""},
        EscapeCase{"lone_continuation_and_ff", "\x80x\xff", "\"\\udc80x\\udcff\""},
        EscapeCase{"overlong_slash", "\xc0\xaf", "\"\\udcc0\\udcaf\""},
        EscapeCase{"encoded_surrogate", "\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},
        EscapeCase{"beyond_u10ffff", "\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},
        // A sequence cut short: its lead byte alone is kept, the rest read again.
        EscapeCase{"cut_sequence", "\xe7\x8cx", "\"\\udce7\\udc8cx\""},
        EscapeCase{"cut_at_the_end", "a\xe7\x8c", "\"a\\udce7\\udc8c\""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

TEST(JsonResultLineTest, HoldsEveryFieldAndTheReasonOnlyForAFailedFile) {
  // The fields are filled by position: status, source, output, reason, duration, output bytes,
  // seconds, note. Reordering them in the struct would shift the values here.
  FileOutcome done{"converted", "a.mkv", "/out/a.mp4", "", 12.04, 123456, 1.5, ""};
  EXPECT_EQ(JsonResultLine(done),
            "{\"status\":\"converted\",\"source\":\"a.mkv\",\"output\":\"/out/a.mp4\",\"duration\":12.04,"
            "\"output_bytes\":123456,\"seconds\":1.5}\n");
  // An empty output and a size of -1 both mean there is none and are written as null, while an
  // empty reason or note leaves its key out.
  FileOutcome failed{"failed", "b.txt", "", "文件:b.txt 无效!", 0.0, -1, 0.0, ""};
  EXPECT_EQ(JsonResultLine(failed),
            "{\"status\":\"failed\",\"source\":\"b.txt\",\"output\":null,\"reason\":\"文件:b.txt 无效!\",\"duration\":0,"
            "\"output_bytes\":null,\"seconds\":0}\n");
  // Numbers are plain JSON numbers: no NaN, no exponent, at most three decimals.
  // A converted file's note is written when there is one.
  FileOutcome noted{"converted", "d.mkv", "/out/d(0).mp4", "", 1.0, 10, 0.5, "/out/d.mp4 does not read back"};
  EXPECT_EQ(JsonResultLine(noted),
            "{\"status\":\"converted\",\"source\":\"d.mkv\",\"output\":\"/out/d(0).mp4\","
            "\"note\":\"/out/d.mp4 does not read back\",\"duration\":1,\"output_bytes\":10,\"seconds\":0.5}\n");
  FileOutcome odd{"not_started", "c", "", "", std::nan(""), -1, 2.0 / 3.0, ""};
  // The comma in the pattern ends the number, so 0.5 or 0.001 would not match; NaN has to become a
  // bare 0.
  EXPECT_NE(JsonResultLine(odd).find("\"duration\":0,"), std::string::npos) << JsonResultLine(odd);
  // 2/3 is rounded to 0.667, and the closing brace shows that no digit or field follows.
  EXPECT_NE(JsonResultLine(odd).find("\"seconds\":0.667}"), std::string::npos) << JsonResultLine(odd);
}

TEST(JsonResultLineTest, StatusWords) {
  EXPECT_EQ(JsonStatusFor(kStatusDoneText, true), "converted");
  EXPECT_EQ(JsonStatusFor(kStatusFailedText, false), "failed");
  // For the ready text the flag decides between the two words, so the text alone is not enough to
  // tell them apart.
  EXPECT_EQ(JsonStatusFor(kStatusReadyText, true), "stopped");
  EXPECT_EQ(JsonStatusFor(kStatusReadyText, false), "not_started");
}

TEST(ConvertedSecondsTest, TheEnginesCountElseTheConvertedRange) {
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 3;
  // File 0 to its end (the list showed 10 s) from 2 s; file 1 from 5 s to 8 s.
  job->m_dStartTime[0] = 2.0, job->m_dEndTime[0] = -1.0, job->m_dListedDuration[0] = 10.0;
  job->m_dStartTime[1] = 5.0, job->m_dEndTime[1] = 8.0;
  // An end of -1 means up to the listed duration: 10 - 2 = 8. File 1 has an end of its own: 8 - 5
  // = 3.
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 0, true), 8.0);
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 1, true), 3.0);
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 1, false), 0.0) << "a failed file converted nothing it counted";
  // Where the engine counts the seconds, its count holds.
  job->SetFileSlot(2, {FileState::kFailed, 100, 4.25, 9.0});
  // The failed file reports the 4.25 its slot had reached, not the 9.0 beside it.
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 2, false), 4.25);
  job->SetFileSlot(2, {FileState::kConverted, 100, 9.0, 9.04});
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 2, true), 9.04);
  // Index 3 equals m_nFileCount, the first one out of range.
  EXPECT_DOUBLE_EQ(ConvertedSeconds(*job, 3, true), 0.0) << "past the job's files";
}

TEST(FileTimesTest, EachFileFromItsStartToItsEnd) {
  using namespace std::chrono_literals;
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 3;
  // A progress of -1 stands for not begun. It must differ from 0, which already counts as started
  // when file 1 gets it below.
  for (int i = 0; i < 3; ++i) job->SetFileProgress(i, -1);
  job->m_nCurrentFile = 0;
  // The times are passed in by hand from a fixed origin, so the test neither sleeps nor depends on
  // the real clock.
  const FileTimes::Clock::time_point t0{};
  FileTimes times(t0);
  // Looks every second: file 0 starts before the first look, file 1 between the second and
  // the third, both end between the fourth and the fifth; file 2 is seen only ended.
  job->SetFileProgress(0, 10);
  times.Observe(*job, t0 + 1s);
  times.Observe(*job, t0 + 2s);
  job->SetFileProgress(1, 0);
  times.Observe(*job, t0 + 3s);
  times.Observe(*job, t0 + 4s);
  job->SetFileSlot(1, {FileState::kConverted, 100, 1.0, 1.0});
  job->m_nCurrentFile = 1;
  // File 0 ends here because m_nCurrentFile has moved past it, though its slot still shows
  // progress 10. File 1 is the current file and ends through its converted state.
  times.Observe(*job, t0 + 5s);
  EXPECT_DOUBLE_EQ(times.SecondsOf(0), 4.5 - 0.5) << "changes are placed between two looks";
  EXPECT_DOUBLE_EQ(times.SecondsOf(1), 4.5 - 2.5) << "ended by its own slot, before the worker went past it";
  EXPECT_DOUBLE_EQ(times.SecondsOf(2), 0.0) << "not ended";
  job->m_nCurrentFile = 3;
  times.Observe(*job, t0 + 7s);
  // The looks at 5 s and 7 s put the end at 6.0. No start was seen, so the count runs from 4.5,
  // when the files before it ended, and gives 1.5.
  EXPECT_DOUBLE_EQ(times.SecondsOf(2), 6.0 - 4.5) << "seen only ended: from the last end before it";
  EXPECT_DOUBLE_EQ(times.SecondsOf(0), 4.0) << "an ended file keeps its time";
}

// Reporter with --json: objects in list order, the reasons still on stderr.
TEST(JsonReporterTest, OneObjectPerFileInListOrder) {
  char* outBuf = nullptr;
  char* errBuf = nullptr;
  size_t outSize = 0, errSize = 0;
  // The buffer and size are reliable only after a flush or close, so the strings are built after
  // fclose. The buffers then belong to the caller, who frees them.
  std::FILE* out = open_memstream(&outBuf, &outSize);
  std::FILE* err = open_memstream(&errBuf, &errSize);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  auto job = std::make_unique<ConversionJob>();
  job->m_nFileCount = 2;
  job->m_outputFiles = {"/nowhere/a.mp4", "/nowhere/c.mp4"};
  job->m_failReasons = {"", "the encoder failed"};
  job->m_dEndTime[0] = 3.0;
  // The middle value is the file's index in the job, -1 for one that never entered it. c.mkv is
  // third in the list but job file 1, so its output and reason come from index 1.
  const std::vector<ListedFile> files = {{"a.avi", 0, ""}, {"b.txt", -1, "文件:b.txt 无效!"}, {"c.mkv", 1, ""}};
  {
    // The inner block ends the reporter before the streams it was given are closed.
    Reporter reporter(files, nullptr, out, err);
    reporter.WriteJson();
    job->SetFileSlot(0, FileProgressSlot{FileState::kConverted, 100, 0.0, 0.0});
    job->SetFileSlot(1, FileProgressSlot{FileState::kFailed, 100, 0.0, 0.0});
    job->m_nCurrentFile = 2;
    reporter.PrintDue(job->TakeProgressSnapshot(), job.get(), true);
    EXPECT_TRUE(reporter.AnyFailed());
  }
  std::fclose(out);
  std::fclose(err);
  const std::string outText(outBuf, outSize), errText(errBuf, errSize);
  std::free(outBuf);
  std::free(errBuf);
  // c.mkv has an output path in the job, yet a failed file's output is written as null.
  EXPECT_EQ(outText,
            "{\"status\":\"converted\",\"source\":\"a.avi\",\"output\":\"/nowhere/a.mp4\",\"duration\":3,"
            "\"output_bytes\":null,\"seconds\":0}\n"
            "{\"status\":\"failed\",\"source\":\"b.txt\",\"output\":null,\"reason\":\"文件:b.txt 无效!\","
            "\"duration\":0,\"output_bytes\":null,\"seconds\":0}\n"
            "{\"status\":\"failed\",\"source\":\"c.mkv\",\"output\":null,\"reason\":\"the encoder failed\","
            "\"duration\":0,\"output_bytes\":null,\"seconds\":0}\n");
  EXPECT_EQ(errText, "b.txt: 文件:b.txt 无效!\nc.mkv: the encoder failed\n");
}

}  // namespace
}  // namespace tovanta::cli
