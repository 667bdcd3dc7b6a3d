// Attacks on the output file by whoever can write to the output folder: links and FIFOs
// planted at every name the converter could write under, by this user or by a second
// one in a shared folder. Nothing planted may redirect an output, and nothing may hang
// the converter.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_record.h"
#include "tests/engine/media_helpers.h"

namespace tovanta::test {
namespace {

using namespace std::chrono_literals;

constexpr char kSecret[] = "the converting user's private file\n";
constexpr uid_t kOtherUser = 65534;

std::string SmallSource() {
  return Fixture("small_160x120_1s.mp4",
                 VideoSource(160, 120, 25, 1) + " " + ToneSource(440, 44100, 2, 1) + " -c:v mpeg4 -c:a aac");
}

std::string LinkName(int n) { return ".tovanta-link-" + std::to_string(n) + ".part"; }
std::string FifoName(int n) { return ".tovanta-fifo-" + std::to_string(n) + ".part"; }

// Runs the job; where the worker has not ended within 30 s (blocked opening a FIFO
// for writing) the FIFOs in dir are opened and drained until it ends. False then.
bool RunWithoutHanging(ConversionJob& job, const std::string& dir, const std::vector<std::string>& fifos) {
  job.StartWorker();
  if (job.WaitForWorkerFor(30000)) return true;
  std::vector<int> readers;
  for (const std::string& name : fifos) readers.push_back(open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK));
  char buffer[65536];
  while (!job.WaitForWorkerFor(10))
    for (int fd : readers)
      if (fd >= 0)
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
  for (int fd : readers)
    if (fd >= 0) close(fd);
  return false;
}

void ExpectIsOurOutput(const std::string& path) {
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path << " is not a plain file";
  EXPECT_EQ(st.st_uid, geteuid()) << path;
  const MediaInfo info = Probe(path);
  ASSERT_TRUE(info.ok) << path << ": " << info.error;
  EXPECT_EQ(info.Count("video"), 1) << path;
}

struct PlantCase {
  const char* name;
  int links, fifos;  // planted at the first names the converter tries, links first
  bool freeNameAfter;  // false: every name it could ever try is planted
};

class PlantedNamesTest : public ::testing::TestWithParam<PlantCase> {};

// The folder cannot hold an unnamed file (forced), and the attacker knows the converter's
// names in advance: planted at each of them, and a link at the output's own name.
TEST_P(PlantedNamesTest, NeitherRedirectNorHangTheConverter) {
  const PlantCase& c = GetParam();
  TempDir dir;
  const std::string secret = dir / "secret";
  WriteBytes(secret, kSecret);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string out = dir / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);

  std::vector<std::string> planted, fifos;
  for (int n = 0; n < c.links; ++n) {
    ASSERT_EQ(symlink(secret.c_str(), (out + "/" + LinkName(n)).c_str()), 0);
    planted.push_back(LinkName(n));
  }
  for (int n = 0; n < c.fifos; ++n) {
    ASSERT_EQ(mkfifo((out + "/" + FifoName(n)).c_str(), 0666), 0);
    planted.push_back(FifoName(n));
    fifos.push_back(FifoName(n));
  }
  ASSERT_EQ(symlink(secret.c_str(), (out + "/a.mp4").c_str()), 0);

  auto job = MakeJob({{SmallSource(), out + "/a.mp4", 0, 1}, {SmallSource(), out + "/b.mp4", 0, 1}}, Mp4Defaults(160, 120));
  job->m_namedTemporaryForTest.force = true;
  const int plantedCount = static_cast<int>(planted.size());
  job->m_namedTemporaryForTest.names = [&, freeAfter = c.freeNameAfter](int attempt) {
    if (attempt < plantedCount) return planted[static_cast<size_t>(attempt)];
    return freeAfter ? ".tovanta-free-" + std::to_string(attempt) + ".part"
                     : planted[static_cast<size_t>(attempt % plantedCount)];
  };
  EXPECT_TRUE(RunWithoutHanging(*job, out, fifos)) << "the converter hung on a planted FIFO";

  EXPECT_EQ(ReadBytes(secret), kSecret) << "the output was written through a planted link";
  for (const std::string& name : planted) {
    struct stat st;
    ASSERT_EQ(lstat((out + "/" + name).c_str(), &st), 0) << name << " was removed";
    EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) << name << " was replaced";
  }
  std::vector<std::string> expected = planted;
  expected.push_back("a.mp4");
  if (c.freeNameAfter) {
    for (int i = 0; i < 2; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
    EXPECT_EQ(job->m_outputFiles[0], out + "/a(0).mp4");
    EXPECT_EQ(job->m_outputFiles[1], out + "/b.mp4");
    ExpectIsOurOutput(out + "/a(0).mp4");
    ExpectIsOurOutput(out + "/b.mp4");
    expected.push_back("a(0).mp4");
    expected.push_back("b.mp4");
  } else {
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(job->m_byFileStatus[i], kStatusFailed);
      EXPECT_NE(job->m_failReasons[i].find("creating the output file: File exists"), std::string::npos)
          << job->m_failReasons[i];
      EXPECT_EQ(job->m_outputFiles[i], "");
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderNames(out), expected) << "only what was planted and the outputs";
}

INSTANTIATE_TEST_SUITE_P(Attacks, PlantedNamesTest,
                         ::testing::Values(PlantCase{"links", 40, 0, true}, PlantCase{"fifos", 0, 40, true},
                                           PlantCase{"links_and_fifos_at_every_name", 20, 20, false}),
                         [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

// A second local user who may write to a shared folder (0777, not sticky: the kernel's
// link protection does not apply) keeps planting links to the converting user's private
// file and FIFOs at every name it knows: the names a test gives the converter, and the
// names an earlier converter counted up (.tovanta-<pid>-1.part, -2, ...).
TEST(PlantedOutputNames, ASecondUserInASharedFolderRedirectsNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the other user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string secret = dir / "secret";
  WriteBytes(secret, kSecret);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string shared = dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);

  const std::string script =
      "cd " + Quote(shared) + " || exit 1\n"
      "while :; do\n"
      "  n=0; while [ $n -lt 20 ]; do\n"
      "    ln -s " + Quote(secret) + " .tovanta-link-$n.part 2>/dev/null; mkfifo .tovanta-fifo-$n.part 2>/dev/null\n"
      "    ln -s " + Quote(secret) + " .tovanta-" + std::to_string(getpid()) + "-$((n + 1)).part 2>/dev/null\n"
      "    n=$((n + 1)); done\n"
      "  for f in a b c d; do ln -s " + Quote(secret) + " $f.mp4 2>/dev/null; done\n"
      "  sleep 0.02\n"
      "done\n";
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    const std::string uid = std::to_string(kOtherUser);
    execl("/usr/bin/setpriv", "setpriv", ("--reuid=" + uid).c_str(), ("--regid=" + uid).c_str(), "--clear-groups",
          "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  struct Reap {
    pid_t pid;
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } reap{attacker};
  // Everything is in place, and it is the other user's.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  struct stat st {};
  while (!(lstat((shared + "/d.mp4").c_str(), &st) == 0 && lstat((shared + "/" + FifoName(19)).c_str(), &st) == 0) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(lstat((shared + "/" + LinkName(19)).c_str(), &st), 0) << "the other user planted nothing";
  EXPECT_EQ(st.st_uid, kOtherUser);

  std::vector<std::string> fifos;
  for (int n = 0; n < 20; ++n) fifos.push_back(FifoName(n));
  // Named temporaries under the names the attacker planted, then a free one.
  auto named = MakeJob({{SmallSource(), shared + "/a.mp4", 0, 1}, {SmallSource(), shared + "/b.mp4", 0, 1}},
                       Mp4Defaults(160, 120));
  named->m_namedTemporaryForTest.force = true;
  named->m_namedTemporaryForTest.names = [](int attempt) {
    if (attempt < 20) return LinkName(attempt);
    if (attempt < 40) return FifoName(attempt - 20);
    return ".tovanta-free-" + std::to_string(attempt) + ".part";
  };
  EXPECT_TRUE(RunWithoutHanging(*named, shared, fifos)) << "the converter hung on a planted FIFO";
  // The way the converter writes where the folder allows it.
  auto unnamed = MakeJob({{SmallSource(), shared + "/c.mp4", 0, 1}, {SmallSource(), shared + "/d.mp4", 0, 1}},
                         Mp4Defaults(160, 120));
  EXPECT_TRUE(RunWithoutHanging(*unnamed, shared, fifos)) << "the converter hung on a planted FIFO";

  EXPECT_EQ(ReadBytes(secret), kSecret) << "the private file was overwritten through a planted link";
  const ConversionJob* jobs[] = {named.get(), unnamed.get()};
  const char* names[] = {"a", "b", "c", "d"};
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const ConversionJob& job = *jobs[j];
      ASSERT_EQ(job.m_byFileStatus[i], kStatusConverted) << job.m_failReasons[i];
      EXPECT_EQ(job.m_outputFiles[i], shared + "/" + names[j * 2 + i] + "(0).mp4");
      ExpectIsOurOutput(job.m_outputFiles[i]);
    }
}

}  // namespace
}  // namespace tovanta::test
