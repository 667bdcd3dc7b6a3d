#include "profiles/job_assembly.h"
#include "profiles/picture_shape.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>

namespace tovanta {
namespace {

namespace fs = std::filesystem;

// --- Output paths ---

struct PathCase {
  const char* folder;
  const char* source;
  int type;
  const char* output;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.folder << " + " << c.source << " type " << c.type; }

class OutputPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(OutputPathTest, JoinsFolderBaseNameAndExtension) {
  const PathCase& c = GetParam();
  EXPECT_EQ(OutputPathFor(c.folder, c.source, c.type), c.output) << c.source;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputPathTest,
    ::testing::Values(PathCase{"/out", "/in/a.b.avi", 0, "/out/a.b.mp4"},
                      PathCase{"/out", "/in/a.b.avi", 10, "/out/a.b.mp4"},
                      PathCase{"/out", "/in/a.b.avi", 8, "/out/a.b.flv"},
                      PathCase{"/out", "/in/a.b.avi", 2, "/out/a.b.flv"},
                      PathCase{"/out", "/in/a.b.avi", 1, "/out/a.b.3gp"},
                      // the separator is added even after a trailing one
                      PathCase{"/out/", "/in/x.avi", 0, "/out//x.mp4"},
                      PathCase{"/out", "/home/u/x.mkv", 3, "/out/x.wmv"},
                      PathCase{"/out", "clip", 5, "/out/clip.mp3"},
                      PathCase{"/out", "clip.wav", 6, "/out/clip.wma"},
                      // a dot in a folder name is not an extension
                      PathCase{"/out", "/in.d/file", 9, "/out/file.avi"},
                      PathCase{"/out", "/in/.hidden", 7, "/out/.swf"},
                      // a backslash is an ordinary character here
                      PathCase{"/out", "D:\\clips\\a.avi", 4, "/out/D:\\clips\\a.asf"},
                      // an empty folder text puts the outputs at the root
                      PathCase{"", "/in/a.avi", 0, "/a.mp4"}));

TEST(BaseName, CutsAfterLastSeparatorAndBeforeLastDot) {
  EXPECT_EQ(BaseNameOf("/home/u/x.mkv"), "x");
  EXPECT_EQ(BaseNameOf("a.b.avi"), "a.b");
  EXPECT_EQ(BaseNameOf("noseparatornodot"), "noseparatornodot");
  EXPECT_EQ(BaseNameOf("/in/dir/"), "");
}

// --- The whole command ---

class AssembleJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovanta-assemble-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    // An earlier job's leftovers, so that every write and every non-write shows.
    job->m_nFileCount = 5;
    job->m_inputFiles.assign(5, "old-in");
    job->m_outputFiles.assign(5, "old-out");
    job->m_failReasons.assign(5, "old reason");
    for (int i = 0; i < 5; ++i) job->m_dStartTime[i] = job->m_dEndTime[i] = job->m_dSpan[i] = -99.0;
    job->m_nCurrentFile = 5;
    job->m_bStop = true;
    job->m_nFileProgress = -1;
    job->m_nVideoCodecId = -7;
    job->m_nSampleRate = -7;
  }
  void TearDown() override { fs::remove_all(root); }

  static JobRequest Request(std::vector<FileRow> rows, std::string folder, int type = 0) {
    JobRequest request;
    request.rows = std::move(rows);
    request.outputFolder = std::move(folder);
    request.type = type;
    request.positions = DefaultPositions(type);
    return request;
  }

  void ExpectRecordUntouched() const {
    EXPECT_EQ(job->m_nFileCount, 5);
    EXPECT_EQ(job->m_inputFiles, std::vector<std::string>(5, "old-in"));
    EXPECT_EQ(job->m_outputFiles, std::vector<std::string>(5, "old-out"));
    EXPECT_EQ(job->m_failReasons.size(), 5u);
    EXPECT_EQ(job->m_dStartTime[0], -99.0);
    EXPECT_EQ(job->m_nCurrentFile.load(), 5);
    EXPECT_TRUE(job->m_bStop.load());
    EXPECT_EQ(job->m_nFileProgress.load(), -1);
    EXPECT_EQ(job->m_nVideoCodecId, -7);
  }

  fs::path root;
  std::unique_ptr<ConversionJob> job = std::make_unique<ConversionJob>();
};

TEST_F(AssembleJobTest, FillsTheRecord) {
  const std::string out = (root / "out").string();
  const JobRequest request = Request({{"/in/a.b.avi", "00:00:10", "00:01:00"},
                                      {"/in/clip.mkv", "00:00:05", "--:--:--"},
                                      {"/other/clip.mov", "aa:bb:cc", "1:30:00"}},
                                     out, 9);
  // An earlier job's ends must not show in this one's first tick.
  job->m_nFileCount = 2;
  job->SetFileSlot(1, FileProgressSlot{FileState::kConverted, 100, 4.0, 4.0});
  ASSERT_EQ(AssembleJob(*job, request), AssembleResult::kReady);

  EXPECT_EQ(job->m_nFileCount, 3);
  EXPECT_EQ(job->m_inputFiles, (std::vector<std::string>{"/in/a.b.avi", "/in/clip.mkv", "/other/clip.mov"}));
  // Same base name, same output path: the engine picks a free name later.
  EXPECT_EQ(job->m_outputFiles,
            (std::vector<std::string>{out + "/a.b.avi", out + "/clip.avi", out + "/clip.avi"}));
  EXPECT_EQ(job->m_failReasons, std::vector<std::string>(3));

  EXPECT_EQ(job->m_dStartTime[0], 10.0);
  EXPECT_EQ(job->m_dEndTime[0], 60.0);
  EXPECT_EQ(job->m_dSpan[0], 50.0);
  // An unknown duration: to the end of the file.
  EXPECT_EQ(job->m_dStartTime[1], 5.0);
  EXPECT_EQ(job->m_dEndTime[1], -1.0);
  EXPECT_EQ(job->m_dSpan[1], -6.0);
  EXPECT_EQ(job->m_dStartTime[2], 0.0);
  EXPECT_EQ(job->m_dEndTime[2], 5400.0);
  EXPECT_EQ(job->m_dSpan[2], 5400.0);

  EXPECT_EQ(job->m_nVideoCodecId, codec::kMPEG4);
  EXPECT_EQ(job->m_nAudioCodecId, codec::kMP3);
  EXPECT_EQ(job->m_nSampleRate, 44100);
  EXPECT_FALSE(job->m_bAudioOnly);

  EXPECT_EQ(job->m_nCurrentFile.load(), -1);
  EXPECT_FALSE(job->m_bStop.load());
  EXPECT_EQ(job->m_nFileProgress.load(), 0);
  const ProgressSnapshot snapshot = job->TakeProgressSnapshot();
  EXPECT_EQ(snapshot.fileCount, 3);
  EXPECT_EQ(snapshot.ended, 0);
  for (const FileProgressSlot& slot : snapshot.files) EXPECT_EQ(slot.state, FileState::kWaiting);
  EXPECT_TRUE(fs::is_directory(out));
}

// --- Trim times: an end left at the listed duration means the source's real end ---

struct TrimTimesCase {
  const char* name;
  FileRow row;  // the path is filled in by the test
  double start, end, span;
};

class AssembleTrimTimesTest : public AssembleJobTest, public ::testing::WithParamInterface<TrimTimesCase> {};

TEST_P(AssembleTrimTimesTest, WritesStartEndAndSpan) {
  const TrimTimesCase& c = GetParam();
  FileRow row = c.row;
  row.path = "/in/clip.avi";
  // A second row with a user end keeps each row's times apart.
  const FileRow other{"/in/other.avi", "00:00:01", "00:00:03", "00:00:05"};
  ASSERT_EQ(AssembleJob(*job, Request({row, other}, root.string())), AssembleResult::kReady);
  EXPECT_EQ(job->m_dStartTime[0], c.start);
  EXPECT_EQ(job->m_dEndTime[0], c.end);
  EXPECT_EQ(job->m_dSpan[0], c.span);
  EXPECT_EQ(job->m_dStartTime[1], 1.0);
  EXPECT_EQ(job->m_dEndTime[1], 3.0);
  EXPECT_EQ(job->m_dSpan[1], 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AssembleTrimTimesTest,
    ::testing::Values(
        // The end column still holds the duration it was given: to the end (-1), span negative.
        TrimTimesCase{"end_untouched", {"", "00:00:00", "00:00:06", "00:00:06"}, 0.0, -1.0, -1.0},
        TrimTimesCase{"start_set_end_untouched", {"", "00:00:02", "00:00:06", "00:00:06"}, 2.0, -1.0, -3.0},
        // A clip shorter than a second lists 00:00:00 and still converts to its end.
        TrimTimesCase{"under_a_second", {"", "00:00:00", "00:00:00", "00:00:00"}, 0.0, -1.0, -1.0},
        TrimTimesCase{"long_duration", {"", "00:00:00", "100:00:00", "100:00:00"}, 0.0, -1.0, -1.0},
        // An end the user set stops there, before or past the duration, and however it is written.
        TrimTimesCase{"user_end", {"", "00:00:00", "00:00:04", "00:00:06"}, 0.0, 4.0, 4.0},
        TrimTimesCase{"user_start_and_end", {"", "00:00:01", "00:00:05", "00:00:06"}, 1.0, 5.0, 4.0},
        TrimTimesCase{"user_end_past_duration", {"", "00:00:00", "00:00:09", "00:00:06"}, 0.0, 9.0, 9.0},
        TrimTimesCase{"same_seconds_other_text", {"", "00:00:00", "6", "00:00:06"}, 0.0, 6.0, 6.0},
        // Unknown duration: the end is taken as written.
        TrimTimesCase{"no_duration_text", {"", "00:00:00", "00:00:06", ""}, 0.0, 6.0, 6.0},
        TrimTimesCase{"no_duration_text_zero_end", {"", "00:00:00", "00:00:00", ""}, 0.0, 0.0, 0.0},
        TrimTimesCase{"unknown_end", {"", "00:00:03", "--:--:--", "--:--:--"}, 3.0, -1.0, -4.0}),
    [](const ::testing::TestParamInfo<TrimTimesCase>& info) { return std::string(info.param.name); });

TEST_F(AssembleJobTest, AudioOnlyTypeSetsTheSwitch) {
  ASSERT_EQ(AssembleJob(*job, Request({{"/in/song.wav", "00:00:00", "00:03:00"}}, root.string(), 5)),
            AssembleResult::kReady);
  EXPECT_TRUE(job->m_bAudioOnly);
  EXPECT_EQ(job->m_nVideoCodecId, -7);  // left alone
  EXPECT_EQ(job->m_outputFiles[0], root.string() + "/song.mp3");
}

// The shape travels from the request into the record, replacing an earlier job's.
TEST_F(AssembleJobTest, ShapeOfTheRequestGoesIntoTheRecord) {
  for (const ShapeEntry& e : kShapeEntries) {
    job->m_shape = e.shape == PictureShape::kFill ? PictureShape::kStretch : PictureShape::kFill;
    JobRequest request = Request({{"/in/a.mp4", "00:00:00", "00:00:05"}}, root.string());
    request.shape = e.shape;
    ASSERT_EQ(AssembleJob(*job, request), AssembleResult::kReady);
    EXPECT_EQ(job->m_shape, e.shape) << e.name;
  }
}

struct ShapeNameCase {
  const char* given;
  std::optional<PictureShape> shape;
};

TEST(PictureShapeTable, NamesPositionsAndTexts) {
  const ShapeNameCase cases[] = {{"fit", PictureShape::kFit},     {"Fill", PictureShape::kFill},
                                 {"STRETCH", PictureShape::kStretch}, {"", std::nullopt},
                                 {"fits", std::nullopt},          {"保持比例", std::nullopt}};
  for (const ShapeNameCase& c : cases) EXPECT_EQ(ShapeNamed(c.given), c.shape) << c.given;
  // The window's list: its order, its texts, and positions that round-trip.
  EXPECT_STREQ(kShapeEntries[0].text, "保持比例");
  EXPECT_STREQ(kShapeEntries[1].text, "裁剪填满");
  EXPECT_STREQ(kShapeEntries[2].text, "拉伸");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ShapePosition(ShapeAt(i)), i);
  EXPECT_EQ(ShapeAt(-1), PictureShape::kFit);
  EXPECT_EQ(ShapeAt(3), PictureShape::kFit);
  EXPECT_EQ(ShapeNames(), "fit, fill, stretch");
}

TEST_F(AssembleJobTest, EmptyListIsRefused) {
  EXPECT_EQ(AssembleJob(*job, Request({}, (root / "out").string())), AssembleResult::kNoFiles);
  EXPECT_STREQ(kMsgNoFiles, "请先添加视频文件!!");
  ExpectRecordUntouched();
  EXPECT_FALSE(fs::exists(root / "out"));
}

TEST_F(AssembleJobTest, FolderOfOneSeparatorEndsSilently) {
  EXPECT_EQ(AssembleJob(*job, Request({{"/in/a.avi", "00:00:00", "00:00:10"}}, "/")),
            AssembleResult::kFolderIgnored);
  ExpectRecordUntouched();
}

TEST_F(AssembleJobTest, MoreFilesThanTheRecordHoldsAreRefused) {
  const std::string out = (root / "big").string();
  std::vector<FileRow> rows(static_cast<size_t>(kMaxFiles) + 1, FileRow{"/in/a.avi", "00:00:00", "00:00:10"});
  EXPECT_EQ(AssembleJob(*job, Request(rows, out)), AssembleResult::kTooManyFiles);
  EXPECT_GT(std::string(kMsgTooManyFiles).size(), 0u);
  ExpectRecordUntouched();
  EXPECT_FALSE(fs::exists(out));

  rows.pop_back();  // exactly the capacity is fine
  EXPECT_EQ(AssembleJob(*job, Request(rows, out)), AssembleResult::kReady);
  EXPECT_EQ(job->m_nFileCount, kMaxFiles);
  EXPECT_EQ(job->m_dSpan[kMaxFiles - 1], 10.0);
}

TEST_F(AssembleJobTest, CreatesOneFolderLevelOnly) {
  const std::string nested = (root / "missing" / "sub").string();
  // The job goes ahead; the engine meets the missing folder when it opens the output.
  EXPECT_EQ(AssembleJob(*job, Request({{"/in/x.avi", "00:00:00", "00:00:10"}}, nested)), AssembleResult::kReady);
  EXPECT_FALSE(fs::exists(root / "missing"));
  EXPECT_EQ(job->m_outputFiles[0], nested + "/x.mp4");

  // An existing folder is fine.
  EXPECT_EQ(AssembleJob(*job, Request({{"/in/x.avi", "00:00:00", "00:00:10"}}, root.string())),
            AssembleResult::kReady);
}

// --- Names the folder's file system cannot take ---

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct LongNameCase {
  const char* name;
  std::string source;  // file name of the source
  int type;
  std::string output;  // file name of the output
};

class LongNameTest : public AssembleJobTest, public ::testing::WithParamInterface<LongNameCase> {};

// 255 bytes is what a name may hold on the usual file systems (ext4, tmpfs, btrfs).
TEST_P(LongNameTest, IsCutAtACharacterBoundaryBeforeAnyWork) {
  const LongNameCase& c = GetParam();
  ASSERT_EQ(::pathconf(root.c_str(), _PC_NAME_MAX), 255);
  ASSERT_EQ(AssembleJob(*job, Request({{"/in/" + c.source, "00:00:00", "00:00:10"}}, root.string(), c.type)),
            AssembleResult::kReady);
  const std::string name = job->m_outputFiles[0].substr(root.string().size() + 1);
  EXPECT_EQ(name, c.output);
  EXPECT_LE(name.size(), 255u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LongNameTest,
    ::testing::Values(LongNameCase{"ascii_ts_into_mp4", Repeat("a", 252) + ".ts", 0, Repeat("a", 251) + ".mp4"},
                      LongNameCase{"fits_exactly", Repeat("a", 251) + ".avi", 0, Repeat("a", 251) + ".mp4"},
                      // 3-byte characters: 83 of them and the extension, never part of one
                      LongNameCase{"chinese", Repeat("猫", 84) + ".ts", 0, Repeat("猫", 83) + ".mp4"},
                      LongNameCase{"four_byte_characters", Repeat("\xF0\x9F\x98\x80", 63) + ".ts", 5,
                                   Repeat("\xF0\x9F\x98\x80", 62) + ".mp3"},
                      LongNameCase{"dots_in_the_stem", Repeat("a.", 130) + "ts", 8, Repeat("a.", 125) + "a.flv"},
                      // a name in an 8-bit encoding: its bytes are no UTF-8, cut where they are
                      LongNameCase{"latin1_bytes", Repeat("\xB0", 260) + ".ts", 0, Repeat("\xB0", 251) + ".mp4"}),
    [](const ::testing::TestParamInfo<LongNameCase>& info) { return std::string(info.param.name); });

TEST(OutputFolderMaking, MakesOneLevelAndSaysWhyItCannot) {
  std::string pattern = (fs::temp_directory_path() / "tovanta-folder-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  EXPECT_EQ(MakeOutputFolder((root / "a").string()), 0);
  EXPECT_TRUE(fs::is_directory(root / "a"));
  EXPECT_EQ(MakeOutputFolder((root / "a").string()), 0) << "an existing folder is fine";
  EXPECT_EQ(MakeOutputFolder((root / "b" / "c").string()), ENOENT);
  EXPECT_FALSE(fs::exists(root / "b"));
  { std::ofstream(root / "file") << "x"; }
  EXPECT_EQ(MakeOutputFolder((root / "file" / "sub").string()), ENOTDIR);
  EXPECT_EQ(MakeOutputFolder((root / "file").string()), ENOTDIR);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tovanta
