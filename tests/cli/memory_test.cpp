// Running out of memory fails the file, never the process: tovanta-cli converts a very
// large clip and a small one under address-space limits from ample down to so little
// that no thread can start. Every run ends normally, every file is converted or failed
// with "内存不足", and nothing but finished outputs is left in the folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace tovanta::test {
namespace {

namespace fs = std::filesystem;

const std::string kCli = TOVANTA_CLI_EXE;
const std::string kFfmpeg = FFMPEG_EXE;
const std::string kOutOfMemory = "内存不足";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tovanta-memory-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A clip of that size (none: sound only).
  std::string Make(const std::string& name, const std::string& size, double seconds,
                   const std::vector<std::string>& codecs) {
    const std::string path = (dir_ / name).string();
    const std::string d = std::to_string(seconds);
    std::vector<std::string> args = {kFfmpeg, "-nostdin", "-v", "error", "-y"};
    if (!size.empty()) args.insert(args.end(), {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=" + d});
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=" + d});
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.push_back(path);
    const RunResult r = RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return path;
  }
  fs::path dir_;
};

TEST_F(OutOfMemoryTest, AFileThatCannotHaveMemoryFailsWithItsReasonAndTheJobGoesOn) {
  // 8K: its pictures alone take hundreds of megabytes along the way.
  const std::string big = Make("big.mp4", "7680x4320", 0.4, {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"});
  // The next file is sound only: a frame-threaded video decoder that meets a failed
  // allocation may never let itself be closed (a fault of the library's own), and the
  // large clip's is enough to meet.
  const std::string small = Make("small.m4a", "", 1, {"-c:a", "aac"});
  int bigOutOfMemory = 0, allOutOfMemory = 0;
  // The converter itself needs about 260 MB of address space to load; below that the
  // run is skipped.
  for (int megabytes : {1792, 1536, 1280, 1024, 768, 512, 384, 288, 280, 272, 264, 256, 200}) {
    for (const char* type : {"10", "0", "3"}) {
      SCOPED_TRACE(std::to_string(megabytes) + " MB, type " + type);
      const fs::path out = dir_ / ("out-" + std::to_string(megabytes) + "-" + type);
      Process run({"/usr/bin/prlimit", "--as=" + std::to_string(megabytes * 1048576LL), kCli, "-q", "-j", "1", "-t",
                   type, "-o", out.string(), big, small});
      const RunResult r = run.Wait(std::chrono::seconds(90));
      if (r.exitCode == 127 && r.err.find("shared librar") != std::string::npos) continue;  // cannot even load
      // The process ends by itself: all converted, or a file failed.
      ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << "exit " << r.exitCode << ": " << r.err;
      const std::vector<std::string> lines = Lines(r.out);
      ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
      std::set<std::string> outputs;
      int failed = 0;
      for (const std::string& line : lines) {
        const size_t tab = line.rfind('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        if (line.rfind("完成\t", 0) == 0) {
          outputs.insert(fs::path(line.substr(tab + 1)).filename().string());
          continue;
        }
        ASSERT_EQ(line.rfind("失败\t", 0), 0u) << line;
        ++failed;
      }
      // A failed file says it was memory, in those words (the probe's "文件:... 无效!
      // (内存不足)" where it met the shortage first). The H.264 encoder may print a line
      // of its own on stderr.
      std::vector<std::string> reasons;
      for (const std::string& line : Lines(r.err))
        if (line.rfind(big + ": ", 0) == 0 || line.rfind(small + ": ", 0) == 0) reasons.push_back(line);
      if (failed > 0) {
        EXPECT_FALSE(reasons.empty()) << r.out;
      }
      EXPECT_LE(static_cast<int>(reasons.size()), failed) << r.err;
      for (const std::string& reason : reasons) {
        const bool converting = reason.size() > kOutOfMemory.size() &&
                                reason.compare(reason.size() - kOutOfMemory.size() - 2, std::string::npos,
                                               ": " + kOutOfMemory) == 0;
        const bool probing = reason.find(" 无效! (" + kOutOfMemory + ")") != std::string::npos;
        EXPECT_TRUE(converting || probing) << reason;
      }
      if (r.err.find(big + ": " + kOutOfMemory) != std::string::npos) ++bigOutOfMemory;
      if (failed == 2) ++allOutOfMemory;
      // Only finished outputs are left: no temporary, no half-written file.
      std::set<std::string> names;
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(out, ec)) names.insert(entry.path().filename().string());
      EXPECT_EQ(names, outputs);
    }
  }
  // The limits reached a failure for want of memory of the large clip alone, and one of
  // every file (where not even the worker's thread could start).
  EXPECT_GT(bigOutOfMemory, 0);
  EXPECT_GT(allOutOfMemory, 0);
}

}  // namespace
}  // namespace tovanta::test
