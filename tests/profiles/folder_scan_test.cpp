// Whole folders: what a scan finds in a tree (by content, hidden and linked things left
// out, in name order) and where the outputs go (the tree mirrored below the output
// folder; files given one by one stay flat).
#include "profiles/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "profiles/job_assembly.h"
#include "tests/cli/process.h"
#include "tests/engine/media_helpers.h"

namespace tovanta {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A tree with two a.avi in different folders, a song deep down and one named .txt, and
// what a scan must leave out: hidden files and folders, a text named .mp4, a FIFO, links
// that loop, a link to a file outside the tree and a second name of a file already found.
struct Tree {
  Tree() {
    const std::string clip = test::Fixture("folder_clip_1s.avi", test::VideoSource(160, 120, 25, 1) + " " +
                                           test::ToneSource(440, 44100, 1, 1) + " -c:v mpeg4 -c:a mp3");
    const std::string tone = test::Fixture("folder_tone_1s.wav", test::ToneSource(440, 44100, 1, 1));
    for (const char* folder : {"x", "y", "b/c", ".hid", "z"}) fs::create_directories(root / folder);
    fs::copy_file(clip, root / "x/a.avi");
    fs::copy_file(clip, root / "y/a.avi");
    fs::copy_file(tone, root / "b/c/deep.wav");
    fs::copy_file(tone, root / "song.txt");      // media under another name
    fs::copy_file(tone, root / ".hidden.wav");   // hidden
    fs::copy_file(tone, root / ".hid/in_hidden.wav");
    test::WriteBytes(root / "fake.mp4", "just some text, not a video\n");
    EXPECT_EQ(::mkfifo((root / "pipe.wav").c_str(), 0600), 0);  // never opened (it would block)
    fs::create_directory_symlink(root, root / "loop");
    fs::create_directory_symlink("..", root / "x/up");
    fs::copy_file(tone, outside.path() + "/private.wav");
    fs::create_symlink(outside.path() + "/private.wav", root / "elsewhere.wav");
    fs::create_symlink("../x/a.avi", root / "z/again.avi");  // a second name of x/a.avi
  }
  TempDir dir, outside;
  const fs::path root = fs::path(dir.path()) / "tree";
};

TEST(FolderScan, FindsMediaByContentInNameOrderAndLeavesOutHiddenOddAndLinkedThings) {
  Tree tree;
  const std::vector<FoundFile> found = ScanMediaFolder(tree.root.string() + "/", 4);
  std::vector<std::string> listed;
  for (const FoundFile& file : found) {
    EXPECT_EQ(file.probe.code, kProbeOk) << file.path;
    listed.push_back(fs::relative(file.path, tree.root).string() + " in [" + file.subfolder + "]");
  }
  const std::vector<std::string> expected = {"b/c/deep.wav in [b/c]", "song.txt in []", "x/a.avi in [x]",
                                             "y/a.avi in [y]"};
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(ScanMediaFolder((tree.root / "song.txt").string(), 1).empty()) << "a file is no folder";
  EXPECT_TRUE(ScanMediaFolder((tree.root / "none").string(), 1).empty());
  EXPECT_EQ(ScanMediaFolder(tree.root.string(), 1, ProbeMediaPath, 2).size(), 2u) << "the limit";
}

TEST(FolderScan, SubfoldersOfTheOutputFolderAreMadeAndNeverThroughALink) {
  TempDir out;
  EXPECT_EQ(OutputPathFor(out.path(), "/m/x/a.avi", 0, "x/y"), out.path() + "/x/y/a.mp4");
  EXPECT_EQ(OutputPathFor(out.path(), "/m/x/a.avi", 0), out.path() + "/a.mp4");
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "x/y"), 0);
  EXPECT_TRUE(fs::is_directory(out.path() + "/x/y"));
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "x/y"), 0) << "made already";
  test::WriteBytes(out / "file", "");
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "file/y"), ENOTDIR);
  // A link planted where a subfolder goes is not followed.
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path(), out / "planted");
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "planted/y"), ELOOP);
  EXPECT_FALSE(fs::exists(elsewhere.path() + "/y"));
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "../y"), EINVAL);
  EXPECT_EQ(MakeOutputSubfolder(out.path(), "x//y"), EINVAL);

  // The job assembly makes them and names the outputs inside.
  ConversionJob job;
  JobRequest request;
  request.rows.push_back({"/m/q/a.avi", "00:00:00", "00:00:01", "", "q"});
  request.rows.push_back({"/m/a.avi", "00:00:00", "00:00:01"});
  request.outputFolder = out.path();
  ASSERT_EQ(AssembleJob(job, request), AssembleResult::kReady);
  EXPECT_EQ(job.m_outputFiles[0], out.path() + "/q/a.mp4");
  EXPECT_EQ(job.m_outputFiles[1], out.path() + "/a.mp4");
  EXPECT_TRUE(fs::is_directory(out.path() + "/q"));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names under a folder, relative to it, files only, sorted.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderScan, TheHeadlessConverterMirrorsAnAddedFolderAndKeepsSingleFilesFlat) {
  Tree tree;
  TempDir out;
  const test::RunResult run =
      test::RunProgram({TOVANTA_CLI_EXE, "-q", "-r", "-t", "5", "-o", out.path(), tree.root.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 4u) << run.out;
  const std::vector<std::string> mirrored = {"b/c/deep.mp3", "song.mp3", "x/a.mp3", "y/a.mp3"};
  EXPECT_EQ(FilesUnder(out.path()), mirrored) << run.out;

  // Given one by one, the same two files keep the flat rule (the second is numbered).
  TempDir flat;
  const test::RunResult single = test::RunProgram({TOVANTA_CLI_EXE, "-q", "-t", "5", "-o", flat.path(),
                                                   (tree.root / "x/a.avi").string(), (tree.root / "y/a.avi").string()});
  EXPECT_EQ(single.exitCode, 0) << single.err;
  const std::vector<std::string> flatNames = {"a(0).mp3", "a.mp3"};
  EXPECT_EQ(FilesUnder(flat.path()), flatNames);

  // Without -r a folder is no media file.
  TempDir none;
  EXPECT_EQ(test::RunProgram({TOVANTA_CLI_EXE, "-q", "-t", "5", "-o", none.path(), tree.root.string()}).exitCode, 1);
}

// What the scan probed is not probed again before the conversion: each media file of an
// added folder is opened once (a folder of thousands on a network share reads each head once).
TEST(FolderScan, EachFileFoundIsOpenedOnceBeforeTheConversion) {
  TempDir root;
  const std::string clip = test::Fixture("folder_clip_1s.avi", test::VideoSource(160, 120, 25, 1) + " " +
                                         test::ToneSource(440, 44100, 1, 1) + " -c:v mpeg4 -c:a mp3");
  fs::create_directories(root / "x");
  fs::copy_file(clip, root / "a.avi");
  fs::copy_file(clip, root / "x/b.avi");
  test::WriteBytes(root / "notes.txt", "no media here\n");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> folders;
  for (const std::string folder : {root.path(), root / "x"}) {
    const int wd = inotify_add_watch(watch, folder.c_str(), IN_OPEN);
    ASSERT_GE(wd, 0);
    folders[wd] = folder;
  }
  const test::RunResult run = test::RunProgram({TOVANTA_CLI_EXE, "--explain", "-r", "-t", "5", root.path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::map<std::string, int> opens;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(p);
      if (event->len > 0) ++opens[folders[event->wd] + "/" + event->name];
      p += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_EQ(opens[root / "a.avi"], 1);
  EXPECT_EQ(opens[root / "x/b.avi"], 1);
}

TEST(FolderScan, ASubfolderThatCannotBeMadeFailsItsFilesAndTheRestConverts) {
  Tree tree;
  TempDir out;
  test::WriteBytes(out / "x", "a file where the folder x goes\n");
  const test::RunResult run =
      test::RunProgram({TOVANTA_CLI_EXE, "-q", "-r", "-t", "5", "-o", out.path(), tree.root.string()});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("无法创建输出目录:" + out.path() + "/x (Not a directory)"), std::string::npos) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[2].rfind("失败\t" + (tree.root / "x/a.avi").string(), 0), 0u) << lines[2];
  const std::vector<std::string> converted = {"b/c/deep.mp3", "song.mp3", "x", "y/a.mp3"};
  EXPECT_EQ(FilesUnder(out.path()), converted);
}

}  // namespace
}  // namespace tovanta
