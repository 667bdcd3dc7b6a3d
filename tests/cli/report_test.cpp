// The result report: list order, when a file's line is due, and what a failed or
// stopped file shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "cli/report.h"

namespace tovanta::cli {
namespace {

namespace fs = std::filesystem;

class ReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = open_memstream(&outBuf_, &outSize_);
    err_ = open_memstream(&errBuf_, &errSize_);
    ASSERT_NE(out_, nullptr);
    ASSERT_NE(err_, nullptr);
    job->m_outputFiles = {"/nowhere/a.mp4", "/nowhere/c.mp4"};
    job->m_failReasons = {"", ""};
  }
  void TearDown() override {
    std::fclose(out_);
    std::fclose(err_);
    std::free(outBuf_);
    std::free(errBuf_);
  }
  // What the reporter wrote to each stream since the last call.
  std::string TakeOut() { return Take(out_, outBuf_, outSize_, outRead_); }
  std::string TakeErr() { return Take(err_, errBuf_, errSize_, errRead_); }

  // The snapshot of the job whose files stand as given.
  ProgressSnapshot Files(std::vector<FileState> states) {
    job->m_nFileCount = static_cast<int32_t>(states.size());
    for (size_t i = 0; i < states.size(); ++i)
      job->SetFileSlot(static_cast<int>(i), FileProgressSlot{states[i], FileEnded(states[i]) ? 100 : 10, 0.0, 0.0});
    return job->TakeProgressSnapshot();
  }

  std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;

 private:
  static std::string Take(std::FILE* f, char*& buf, size_t& size, size_t& read) {
    std::fflush(f);
    std::string text(buf + read, size - read);
    read = size;
    return text;
  }
  char* outBuf_ = nullptr;
  char* errBuf_ = nullptr;
  size_t outSize_ = 0, errSize_ = 0, outRead_ = 0, errRead_ = 0;
};

TEST_F(ReporterTest, PrintsInListOrderAsTheWorkerPassesEachFile) {
  const std::vector<ListedFile> files = {{"a.avi", 0, ""}, {"b.txt", -1, "文件:b.txt 无效!"}, {"c.mkv", 1, ""}};
  Reporter reporter(files, nullptr, out_, err_);

  reporter.PrintDue(Files({FileState::kConverting, FileState::kWaiting}), job.get(), false);
  EXPECT_EQ(TakeOut(), "") << "the first file is still being converted, so nothing after it is due";

  // Several at once: the last file ended first; its line waits for the first's.
  reporter.PrintDue(Files({FileState::kConverting, FileState::kConverted}), job.get(), false);
  EXPECT_EQ(TakeOut(), "");

  reporter.PrintDue(Files({FileState::kConverted, FileState::kSettingUp}), job.get(), false);
  EXPECT_EQ(TakeOut(), "完成\ta.avi\t/nowhere/a.mp4\n失败\tb.txt\t\n");
  EXPECT_EQ(TakeErr(), "b.txt: 文件:b.txt 无效!\n");
  EXPECT_TRUE(reporter.AnyFailed());

  reporter.PrintDue(Files({FileState::kConverted, FileState::kConverted}), job.get(), true);
  EXPECT_EQ(TakeOut(), "完成\tc.mkv\t/nowhere/c.mp4\n") << "each line is printed once";
  EXPECT_EQ(TakeErr(), "");
}

TEST_F(ReporterTest, FailedFileShowsItsReasonAndNoOutput) {
  // Even a file that exists under the recorded name is not named: a failed file's output
  // is not a result.
  const fs::path written = fs::temp_directory_path() / "tovanta-report-test-partial.mp4";
  std::ofstream(written) << "x";
  job->m_outputFiles = {"/nowhere/a.mp4", written.string()};
  job->m_failReasons = {"", "opening the video encoder mpeg4: Invalid argument"};
  const std::vector<ListedFile> files = {{"a.avi", 0, ""}, {"b.avi", 1, ""}};
  Reporter reporter(files, nullptr, out_, err_);

  reporter.PrintDue(Files({FileState::kFailed, FileState::kFailed}), job.get(), true);
  EXPECT_EQ(TakeOut(), "失败\ta.avi\t\n失败\tb.avi\t\n");
  EXPECT_EQ(TakeErr(), "a.avi: conversion failed\nb.avi: opening the video encoder mpeg4: Invalid argument\n");
  EXPECT_TRUE(reporter.AnyFailed());
  fs::remove(written);
}

TEST_F(ReporterTest, StoppedAndUnstartedFilesAreReady) {
  // The stop came during the second file: it keeps its output, the rest never started.
  const std::vector<ListedFile> files = {{"a.avi", 0, ""}, {"b.avi", 1, ""}, {"c.avi", kMaxFiles, ""}};
  Reporter reporter(files, nullptr, out_, err_);
  reporter.PrintDue(Files({FileState::kConverted, FileState::kStopped}), job.get(), true);
  EXPECT_EQ(TakeOut(), "完成\ta.avi\t/nowhere/a.mp4\n准备\tb.avi\t/nowhere/c.mp4\n准备\tc.avi\t\n");
  EXPECT_EQ(TakeErr(), "");
  EXPECT_FALSE(reporter.AnyFailed());
}

TEST_F(ReporterTest, WithoutAJobOnlyTheFinalReportPrints) {
  const std::vector<ListedFile> files = {{"b.txt", -1, "rejected"}, {"c.avi", kMaxFiles, ""}};
  Reporter reporter(files, nullptr, out_, err_);
  reporter.PrintDue({}, nullptr, false);
  EXPECT_EQ(TakeOut(), "失败\tb.txt\t\n") << "a rejected file is due at once; an unprobed one waits for the end";
  reporter.PrintDue({}, nullptr, true);
  EXPECT_EQ(TakeOut(), "准备\tc.avi\t\n");
  EXPECT_EQ(TakeErr(), "b.txt: rejected\n");
}

// A stop while a file was still being set up: it has not ended, so it is "准备" without
// an output, like a file never started.
TEST_F(ReporterTest, AFileThatHasNotEndedIsReadyWithoutAnOutput) {
  const std::vector<ListedFile> files = {{"a.avi", 0, ""}, {"c.avi", 1, ""}};
  Reporter reporter(files, nullptr, out_, err_);
  reporter.PrintDue(Files({FileState::kStopped, FileState::kSettingUp}), job.get(), true);
  EXPECT_EQ(TakeOut(), "准备\ta.avi\t/nowhere/a.mp4\n准备\tc.avi\t\n");
  EXPECT_FALSE(reporter.AnyFailed());
}

// --- The --probe line's figures ---

TEST(FileInfoText, WordsTheFiguresInFixedChinese) {
  const struct {
    FileInfo info;
    const char* text;
  } cases[] = {
      {{25.0, 65, 720, 576}, "帧率:25.00  时长:00:01:05\t宽度:720      高度:576"},
      {{30000.0 / 1001, 3, 640, 480}, "帧率:29.97  时长:00:00:03\t宽度:640      高度:480"},
      {{0.0, 7200, 0, 0}, "帧率: 0.00  时长:02:00:00\t宽度:0      高度:0"},
      {{8.0, -1, 320, 240}, "帧率: 8.00  时长:--:--:--\t宽度:320      高度:240"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileInfoText(c.info), c.text);
}

// --- Names with control characters ---

struct EscapeCase {
  const char* text;
  const char* printed;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << '"' << c.printed << '"'; }

class EscapeNameTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeNameTest, WritesSeparatorsAndBackslashAsEscapes) {
  EXPECT_EQ(EscapeName(GetParam().text), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapeNameTest,
    ::testing::Values(EscapeCase{"/in/plain name.mp4", "/in/plain name.mp4"}, EscapeCase{"", ""},
                      EscapeCase{"a\tb", "a\\tb"}, EscapeCase{"a\nb", "a\\nb"}, EscapeCase{"a\rb", "a\\rb"},
                      EscapeCase{"a\\b", "a\\\\b"},
                      // an escape already in the name stays readable as the name's own text
                      EscapeCase{"a\\tb", "a\\\\tb"}, EscapeCase{"\t\n\r\\", "\\t\\n\\r\\\\"},
                      // the other control bytes as two hex digits, UTF-8's 8-bit controls too
                      EscapeCase{"视频 \x01\x7f.mp4", "视频 \\x01\\x7f.mp4"},
                      EscapeCase{"\x1b[2J\x1b]0;t\x07", "\\x1b[2J\\x1b]0;t\\x07"},
                      EscapeCase{"\x1f \x0b\x0c\x08", "\\x1f \\x0b\\x0c\\x08"},
                      EscapeCase{"a\xc2\x9b""1m\xc2\x80\xc2\x9f", "a\\xc2\\x9b""1m\\xc2\\x80\\xc2\\x9f"},
                      // other bytes, UTF-8 and stray bytes included, pass through
                      EscapeCase{"\xc2\xa0é\xc2 \x9b\xff", "\xc2\xa0é\xc2 \x9b\xff"}));

TEST_F(ReporterTest, EscapesNamesInResultLinesAndReasons) {
  job->m_outputFiles = {"/out/a\tb\\c.mp4", "/out/d\ne.mp4"};
  job->m_failReasons = {"", "writing /out/d\ne.mp4: No space left on device"};
  const std::vector<ListedFile> files = {{"/in/a\tb\\c.avi", 0, ""},
                                         {"/in/d\ne.avi", 1, ""},
                                         {"/in/x\ry.txt", -1, "文件:/in/x\ry.txt 无效!"}};
  Reporter reporter(files, nullptr, out_, err_);
  reporter.PrintDue(Files({FileState::kConverted, FileState::kFailed}), job.get(), true);
  EXPECT_EQ(TakeOut(),
            "完成\t/in/a\\tb\\\\c.avi\t/out/a\\tb\\\\c.mp4\n"
            "失败\t/in/d\\ne.avi\t\n"
            "失败\t/in/x\\ry.txt\t\n");
  EXPECT_EQ(TakeErr(),
            "/in/d\\ne.avi: writing /out/d\\ne.mp4: No space left on device\n"
            "/in/x\\ry.txt: 文件:/in/x\\ry.txt 无效!\n");
}

}  // namespace
}  // namespace tovanta::cli
