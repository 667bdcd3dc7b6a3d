// The live preview, drawn by SDL into real X windows of a private Xvfb server: pictures
// appear while the preview is on, and the stop-preview switch stops the drawing. And
// the pictures handed to a window that paints them itself, without any display.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "engine/preview.h"
#include "tests/engine/media_helpers.h"

// Last: Xlib defines macros (None, Bool, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <malloc.h>

namespace tovanta::test {
namespace {

using Clock = std::chrono::steady_clock;

// One Xvfb per test process, found a free display number by itself. It runs in a
// process group of its own, which Stop ends; should the test process die first (killed
// at a timeout, a crash), the server is ended with it.
class XServer {
 public:
  bool Start(std::string* why) {
    if (std::string(XVFB_EXE).empty()) {
      *why = "Xvfb is not installed";
      return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      *why = "pipe failed";
      return false;
    }
    m_pid = fork();
    if (m_pid < 0) {
      *why = "fork failed";
      return false;
    }
    if (m_pid == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      freopen("/dev/null", "w", stderr);
      // -br: a black root window, so anything drawn stands out.
      execl(XVFB_EXE, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", "-br",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(m_pid, m_pid);  // as the child does, whichever runs first
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
      if (poll(&p, 1, 100) > 0) {
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
      }
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      *why = "Xvfb did not start";
      Stop();
      return false;
    }
    m_display = ":" + number.substr(0, number.find('\n'));
    return true;
  }
  void Stop() {
    if (m_pid > 0) {
      kill(-m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      kill(-m_pid, SIGKILL);  // anything the server left in its group
      m_pid = -1;
    }
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

// The longest a test's job may take, and the longest a worker may take to end after a stop.
constexpr std::chrono::seconds kJobDeadline{60};
constexpr std::chrono::seconds kStopDeadline{15};

// Waits for the worker; one still running is stopped first. A worker that does not end
// within seconds of a stop cannot be waited for: the test ends the X server and the
// process with a failure, instead of hanging until the test's time runs out.
void EndWorkerOrExit(ConversionJob& job, XServer* server) {
  if (job.IsWorkerRunning()) job.m_bStop.store(true);
  if (!job.WaitForWorkerFor(static_cast<int>(kStopDeadline.count()) * 1000)) {
    std::fprintf(stderr, "FAILED: the worker did not end within %d s of a stop\n",
                 static_cast<int>(kStopDeadline.count()));
    if (server) server->Stop();
    std::_Exit(1);
  }
  job.WaitForWorker();
}

// What a window shows at one moment.
struct Snapshot {
  int lit = 0;  // pixels that are not black
  size_t hash = 0;
  int total = 0;
  double LitShare() const { return total ? double(lit) / total : 0.0; }
};

class PreviewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    XInitThreads();
    s_server = new XServer;
    if (!s_server->Start(&s_why)) {
      delete s_server;
      s_server = nullptr;
    }
  }
  static void TearDownTestSuite() {
    if (s_server) s_server->Stop();
    delete s_server;
    s_server = nullptr;
  }

  void SetUp() override {
    if (!s_server) GTEST_SKIP() << "no X server for the preview: " << s_why;
    setenv("DISPLAY", s_server->display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");  // the engine asks for its X11 driver
    unsetenv("SDL_WINDOWID");
    m_x = XOpenDisplay(s_server->display().c_str());
    ASSERT_NE(m_x, nullptr) << "cannot open " << s_server->display();
  }
  void TearDown() override {
    if (m_x) {
      if (m_window) XDestroyWindow(m_x, m_window);
      XCloseDisplay(m_x);
    }
    unsetenv("SDL_WINDOWID");
  }

  // A black host window, as the progress dialog gives the preview (160 x 120 at scale 1);
  // SDL draws into it.
  void MakeHostWindow(int width = 160, int height = 120) {
    m_window = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 100, 100, width, height, 0, 0, BlackPixel(m_x, 0));
    XMapWindow(m_x, m_window);
    XSync(m_x, False);
    setenv("SDL_WINDOWID", std::to_string(m_window).c_str(), 1);
  }

  // The width x height pixels of `w` from (x, y).
  Snapshot Take(Window w, int width, int height, int x0 = 0, int y0 = 0) {
    Snapshot s;
    XImage* image = XGetImage(m_x, w, x0, y0, width, height, AllPlanes, ZPixmap);
    if (!image) return s;
    std::hash<std::string> hasher;
    std::string pixels;
    pixels.reserve(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
        s.lit += p != 0;
        pixels.append(reinterpret_cast<const char*>(&p), 4);
      }
    s.total = width * height;
    s.hash = hasher(pixels);
    XDestroyImage(image);
    return s;
  }

  // Looks at the window every few milliseconds while the worker runs; each snapshot is handed
  // to `look` with the index of the file the preview belongs to. For WatchUntil, `look` returns
  // false to stop the job (a fault seen). A job that outlasts kJobDeadline is stopped and
  // fails the test.
  void WatchUntil(ConversionJob& job, Window w, int width, int height,
                  const std::function<bool(int, const Snapshot&)>& look) {
    job.StartWorker();
    const auto deadline = Clock::now() + kJobDeadline;
    while (job.IsWorkerRunning()) {
      const int file = job.m_nPreviewFile.load(std::memory_order_acquire);
      if (!look(file, Take(w, width, height))) break;
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the job did not end within " << kJobDeadline.count() << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EndWorker(job);
  }
  void Watch(ConversionJob& job, Window w, int width, int height, const std::function<void(int, const Snapshot&)>& look) {
    WatchUntil(job, w, width, height, [&](int file, const Snapshot& s) {
      look(file, s);
      return true;
    });
  }

  static void EndWorker(ConversionJob& job) { EndWorkerOrExit(job, s_server); }

  static std::string Source(int seconds) {
    return Fixture("preview_320x240_" + std::to_string(seconds) + "s.mp4",
                   VideoSource(320, 240, 25, seconds) + " " + ToneSource(440, 44100, 2, seconds) +
                       " -c:v mpeg4 -q:v 3 -c:a aac");
  }

  static OutputSettings Settings() { return Mp4Defaults(320, 240); }
  // H.264 at 1280x720: slow enough that a file is still converting when the test acts.
  static OutputSettings BusySettings() {
    OutputSettings s = Settings();
    s.videoCodec = codec::kH264;
    s.width = 1280;
    s.height = 720;
    return s;
  }

  static XServer* s_server;
  static std::string s_why;
  Display* m_x = nullptr;
  Window m_window = 0;
};

XServer* PreviewTest::s_server = nullptr;
std::string PreviewTest::s_why;

TEST_F(PreviewTest, DrawsThePicturesIntoItsOwnWindow) {
  // No SDL_WINDOWID: SDL opens a window of its own on the display; watch the whole screen.
  TempDir dir;
  // The slow encoder keeps the file converting while the screen is watched, however
  // slowly this build takes its pictures of it.
  auto job = MakeJob({{Source(10), dir / "out.mp4", 0, 10}}, BusySettings());
  job->m_bPreview = true;
  std::set<size_t> pictures;
  int mostLit = 0;
  Watch(*job, DefaultRootWindow(m_x), 640, 480, [&](int, const Snapshot& s) {
    mostLit = std::max(mostLit, s.lit);
    if (s.lit > 0) pictures.insert(s.hash);
  });

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  // The 160 x 120 preview filled with colour bars: most of its 19200 pixels are lit.
  EXPECT_GT(mostLit, 160 * 120 / 2);
  EXPECT_LE(mostLit, 160 * 120) << "the preview is larger than 160 x 120";
  EXPECT_GE(pictures.size(), 3u) << "the preview did not follow the moving picture";
}

TEST_F(PreviewTest, DrawsIntoTheHostWindowForEveryFile) {
  MakeHostWindow();
  TempDir dir;
  auto job = MakeJob({{Source(4), dir / "one.mp4", 0, 4},
                      {Source(4), dir / "two.mp4", 0, 4},
                      {Source(4), dir / "three.mp4", 0, 4}},
                     Settings());
  job->m_bPreview = true;
  std::set<size_t> pictures[3];
  double mostLit = 0;
  Watch(*job, m_window, 160, 120, [&](int file, const Snapshot& s) {
    mostLit = std::max(mostLit, s.LitShare());
    if (file >= 0 && file < 3 && s.lit > 0) pictures[file].insert(s.hash);
  });

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << i << ": " << job->m_failReasons[i];
    // SDL is started again for each file and draws again.
    EXPECT_GE(pictures[i].size(), 2u) << "file " << i;
  }
  EXPECT_GT(mostLit, 0.5);
  // The host window outlives the preview.
  XWindowAttributes attributes;
  EXPECT_NE(XGetWindowAttributes(m_x, m_window, &attributes), 0);
}

TEST_F(PreviewTest, ALargerHostWindowIsFilledToItsCorners) {
  // The host's device pixels on scaled desktops (1.5 and 2): the picture is stretched over
  // all of it, up to the bottom-right corner.
  struct Case {
    int width, height;
  };
  for (const Case c : {Case{320, 240}, Case{240, 180}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    MakeHostWindow(c.width, c.height);
    TempDir dir;
    auto job = MakeJob({{Source(4), dir / "out.mp4", 0, 4}}, Settings());
    job->m_bPreview = true;
    job->m_nPreviewWidth = c.width;
    job->m_nPreviewHeight = c.height;
    constexpr int kCorner = 16;
    double mostLit = 0, mostCornerLit = 0;
    Watch(*job, m_window, c.width, c.height, [&](int, const Snapshot& s) {
      mostLit = std::max(mostLit, s.LitShare());
      const Snapshot corner = Take(m_window, kCorner, kCorner, c.width - kCorner, c.height - kCorner);
      mostCornerLit = std::max(mostCornerLit, corner.LitShare());
    });
    EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
    EXPECT_GT(mostLit, 0.8) << "the picture does not cover the window";
    EXPECT_GT(mostCornerLit, 0.8) << "the bottom-right corner stayed dark";
    XDestroyWindow(m_x, m_window);
    m_window = 0;
  }
}

TEST_F(PreviewTest, StopPreviewLeavesTheHostWindowUntouched) {
  MakeHostWindow();
  TempDir dir;
  auto job = MakeJob({{Source(4), dir / "one.mp4", 0, 4}, {Source(4), dir / "two.mp4", 0, 4}}, Settings());
  job->m_bPreview = true;
  job->m_bStopPreview = true;
  int mostLit = 0, looks = 0;
  Watch(*job, m_window, 160, 120, [&](int, const Snapshot& s) {
    mostLit = std::max(mostLit, s.lit);
    ++looks;
  });

  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_GT(looks, 0);
  EXPECT_EQ(mostLit, 0) << "a picture was drawn while the preview was stopped";
}

// A long, large source and a slow encoder keep a file busy while a test switches the
// preview or stops the job.
std::string BusySource() {
  return Fixture("preview_640x480_30s.mp4", VideoSource(640, 480, 25, 30) + " -c:v mpeg4 -q:v 4");
}

TEST_F(PreviewTest, TickingStopPreviewFreezesThePictureAndUntickingResumes) {
  MakeHostWindow();
  const std::string src = BusySource();
  TempDir dir;
  const OutputSettings s = BusySettings();
  auto job = MakeJob({{src, dir / "out.mp4", 0, 30}}, s);
  job->m_bPreview = true;
  job->StartWorker();

  auto busy = [&] { return job->IsWorkerRunning() && job->m_nFileProgress.load() < 95; };
  auto waitForChange = [&](size_t from) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline && busy()) {
      Snapshot s = Take(m_window, 160, 120);
      if (s.lit > 0 && s.hash != from) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };

  const bool drawn = waitForChange(0);
  EXPECT_TRUE(drawn) << "no picture before the switch";
  job->m_bStopPreview = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // past any picture being drawn
  const Snapshot frozen = Take(m_window, 160, 120);
  bool changedWhileStopped = false;
  for (int i = 0; i < 60 && busy(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    changedWhileStopped |= Take(m_window, 160, 120).hash != frozen.hash;
  }
  const bool stillBusy = busy();
  job->m_bStopPreview = false;
  const bool resumed = waitForChange(frozen.hash);
  EndWorker(*job);

  ASSERT_TRUE(stillBusy) << "the file ended too soon for the test to switch the preview";
  EXPECT_FALSE(changedWhileStopped) << "the picture changed while the preview was stopped";
  EXPECT_GT(frozen.lit, 0) << "the last picture should stay in the window";
  EXPECT_TRUE(resumed) << "drawing did not resume after unticking";
}

TEST_F(PreviewTest, AnAudioOnlyFileConvertsWithThePreviewOn) {
  MakeHostWindow();
  const std::string tone = Fixture("preview_tone_2s.m4a", ToneSource(440, 44100, 2, 2) + " -c:a aac");
  TempDir dir;
  auto job = MakeJob({{tone, dir / "a.mp4", 0, 2}, {Source(4), dir / "b.mp4", 0, 4}}, Settings());
  job->m_bPreview = true;
  std::set<size_t> pictures;
  Watch(*job, m_window, 160, 120, [&](int file, const Snapshot& s) {
    if (file == 1 && s.lit > 0) pictures.insert(s.hash);
  });
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(job->m_byFileStatus[1], kStatusConverted) << job->m_failReasons[1];
  EXPECT_GE(pictures.size(), 2u);
}

TEST_F(PreviewTest, AStopClosesThePreviewBeforeTheHostWindowGoes) {
  MakeHostWindow();
  const std::string src = BusySource();
  TempDir dir;
  const OutputSettings s = BusySettings();
  auto job = MakeJob({{src, dir / "out.mp4", 0, 30}, {src, dir / "next.mp4", 0, 30}}, s);
  job->m_bPreview = true;
  job->StartWorker();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!job->m_bPreviewShowing.load() && job->IsWorkerRunning() && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool showing = job->m_bPreviewShowing.load();
  const bool closedWhileConverting = job->WaitForPreviewClosed(50);

  // The stop sequence: request the stop, wait for the preview to close, let the window go.
  job->m_bStop = true;
  const bool closed = job->WaitForPreviewClosed(5000);
  XDestroyWindow(m_x, m_window);
  XSync(m_x, False);
  m_window = 0;
  EndWorker(*job);

  EXPECT_TRUE(showing) << "the preview never came up";
  EXPECT_FALSE(closedWhileConverting) << "the wait returned while the preview was still drawing";
  EXPECT_TRUE(closed) << "the preview did not close after the stop";
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending);
  EXPECT_EQ(job->m_nCurrentFile.load(), 1);
  EXPECT_FALSE(FileExists(dir / "next.mp4"));
  EXPECT_EQ(DecodeErrors(dir / "out.partial.mp4"), "");
}

TEST_F(PreviewTest, DrawsAtMostAboutTwentyFivePicturesASecond) {
  MakeHostWindow();
  // 500 small pictures convert in a fraction of their 20 s: far more pictures are decoded
  // than the preview may draw in that time.
  const std::string src = Fixture("preview_160x120_20s.mp4", VideoSource(160, 120, 25, 20) + " -c:v mpeg4");
  TempDir dir;
  auto job = MakeJob({{src, dir / "out.mp4", 0, 20}}, Mp4Defaults(160, 120));
  job->m_bPreview = true;
  int mostLit = 0;
  const auto started = Clock::now();
  Watch(*job, m_window, 160, 120, [&](int, const Snapshot& s) { mostLit = std::max(mostLit, s.lit); });
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const int64_t drawn = job->m_nPreviewPicturesDrawn.load();

  ASSERT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_GE(drawn, 2) << "the preview drew no moving picture";
  EXPECT_GT(mostLit, 160 * 120 / 2) << "nothing reached the host window";
  // The first picture is drawn at once, then one every 40 ms at most; 30 a second leaves room.
  EXPECT_LE(double(drawn), 1.0 + seconds * 30.0) << drawn << " pictures in " << seconds << " s";
  EXPECT_FALSE(job->m_bPreviewShowing.load());
}

// Four files of four colours and of 2, 12, 2 and 20 seconds, two at a time: the window
// shows only the pictures of the first file still converting (or, for a moment, those of
// a file above it that has just ended), never a later file's. The third file starts and, as a
// rule, ends while the second is still converting: it must not show meanwhile. The
// first picture of a wrong file stops the job and fails it. The second file lasts six
// times the first: the first one's preview start, end and read-back take it longer than
// 6 s of the second took to convert under the address sanitizer.
TEST_F(PreviewTest, SeveralFilesAtOnceShowTheFirstStillConverting) {
  MakeHostWindow();
  TempDir dir;
  struct Colour {
    const char* name;
    int r, g, b;
  };
  static const Colour kColours[] = {{"red", 255, 0, 0}, {"lime", 0, 255, 0}, {"blue", 0, 0, 255}, {"yellow", 255, 255, 0}};
  static const int kSeconds[] = {2, 12, 2, 20};
  std::vector<JobFile> files;
  for (int i = 0; i < 4; ++i) {
    const Colour& c = kColours[i];
    const std::string d = std::to_string(kSeconds[i]);
    const std::string src = Fixture(std::string("preview_") + c.name + "_" + d + "s.mp4",
                                    std::string("-f lavfi -i color=c=") + c.name + ":s=320x240:r=25:d=" + d +
                                        ",noise=alls=12:allf=t -c:v mpeg4 -q:v 3");
    files.push_back({src, dir / ("f" + std::to_string(i) + ".mp4"), 0, static_cast<double>(kSeconds[i])});
  }
  // Slow enough that each file is the first still converting for a while.
  auto job = MakeJob(files, BusySettings());
  job->m_bPreview = true;
  job->m_nParallelFiles = 2;
  // The file whose colour the window's middle shows; -1 for none (black, or no colour near).
  auto shownFile = [&]() {
    XImage* image = XGetImage(m_x, m_window, 60, 45, 40, 30, AllPlanes, ZPixmap);
    if (!image) return -1;
    long r = 0, g = 0, b = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        r += (p >> 16) & 0xFF, g += (p >> 8) & 0xFF, b += p & 0xFF;
      }
    XDestroyImage(image);
    r /= 1200, g /= 1200, b /= 1200;
    for (int i = 0; i < 4; ++i)
      if (std::abs(r - kColours[i].r) < 60 && std::abs(g - kColours[i].g) < 60 && std::abs(b - kColours[i].b) < 60)
        return i;
    return -1;
  };
  std::set<int> shown;
  std::string wrong;
  WatchUntil(*job, m_window, 160, 120, [&](int first, const Snapshot&) -> bool {
    const int file = shownFile();
    // The preview's file again after the look: a file may have ended meanwhile.
    const int firstAfter = job->m_nPreviewFile.load(std::memory_order_acquire);
    if (file < 0) return true;
    shown.insert(file);
    if (file > std::max(first, firstAfter)) {
      wrong = std::string(kColours[file].name) + " (file " + std::to_string(file) + ") while file " +
              std::to_string(first) + " was converting";
      return false;
    }
    return true;
  });
  EXPECT_EQ(wrong, "") << "a later file drew into the preview";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << i << ": " << job->m_failReasons[i];
  // The first file, the second once the first has ended, the fourth once the others have;
  // the third only if it outlasts the second on a busy machine.
  for (int file : {0, 1, 3}) EXPECT_TRUE(shown.count(file)) << kColours[file].name << " (file " << file << ") never showed";
  EXPECT_GE(job->m_nPreviewPicturesDrawn.load(), 3);
  EXPECT_FALSE(job->m_bPreviewShowing.load()) << "the preview stayed up after the job";
}

// Bytes the allocator has handed out and not got back.
size_t BytesInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

TEST_F(PreviewTest, ReleasesWhatItMadeForEachFile) {
  MakeHostWindow();
  // One allocator arena for every thread, so the count below sees the worker's allocations.
  mallopt(M_ARENA_MAX, 1);
  const std::string src = Fixture("preview_160x120_1s.mp4", VideoSource(160, 120, 25, 1) + " -c:v mpeg4");
  TempDir dir;
  const OutputSettings s = Mp4Defaults(160, 120);
  auto convert = [&](int files, const std::string& prefix) {
    std::vector<JobFile> list;
    for (int i = 0; i < files; ++i) list.push_back({src, dir / (prefix + std::to_string(i) + ".mp4"), 0, 1});
    auto job = MakeJob(list, s);
    job->m_bPreview = true;
    ConvertThreadProc(job.get());
    for (int i = 0; i < files; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << i;
  };
  convert(2, "warm");  // libraries set up what they keep for the whole process
  const size_t before = BytesInUse();
  constexpr int kFiles = 8;
  convert(kFiles, "file");
  const size_t after = BytesInUse();
  const double perFile = (double(after) - double(before)) / kFiles;
  // A file without preview leaves about 5 KB of allocator slack here; a 160 x 120 overlay
  // with its buffers is over 50 KB.
  EXPECT_LT(perFile, 24 * 1024.0) << perFile << " bytes left behind per previewed file";
}

// Where the window paints the preview itself, the pictures go to the job record's slot:
// no display is needed, the colour bars arrive as the overlay's YUV, each file starts from
// an empty slot, and the stop-preview switch leaves the slot empty.
class PreviewPicturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_WINDOWID", "SDL_VIDEODRIVER"}) unsetenv(name);
  }
  static std::string Bars() {
    return Fixture("preview_bars_320x240_10s.mp4", "-f lavfi -i smptebars=s=320x240:r=25:d=10 -c:v mpeg4 -q:v 2");
  }
  // Polls the slot every 2 ms while the worker runs: `look` gets every new picture (or
  // null for an emptied slot) with the index of the file being converted.
  static void Poll(ConversionJob& job, const std::function<void(int, const PreviewPicture*)>& look) {
    uint64_t seen = job.m_previewPicture.Serial();
    PreviewPicture picture;
    job.StartWorker();
    const auto deadline = Clock::now() + kJobDeadline;
    while (job.IsWorkerRunning()) {
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the job did not end within " << kJobDeadline.count() << " s";
        break;
      }
      const uint64_t serial = job.m_previewPicture.Serial();
      if (serial != seen) {
        seen = serial;
        look(job.m_nPreviewFile.load(std::memory_order_acquire),
             job.m_previewPicture.Copy(picture) ? &picture : nullptr);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EndWorkerOrExit(job, nullptr);
  }
};

// Two files one after another, the first one's output held before its name until the
// second has converted: the second's pictures show while the first is still unfinished.
TEST_F(PreviewPicturesTest, TheBarsReachTheSlotWithoutADisplay) {
  TempDir dir;
  auto job = MakeJob({{Bars(), dir / "one.mp4", 0, 10}, {Bars(), dir / "two.mp4", 0, 10}}, Mp4Defaults(320, 240));
  job->m_bPreview = true;
  job->m_bPreviewPictures = true;
  ConversionJob* record = job.get();
  job->m_beforePublishForTest = [record](int file) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (file == 0 && record->m_nPreviewFile.load() < 2 && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  };
  int secondWhileFirstUnfinished = 0;
  // The seven 75% bars at a third of the height, as BT.601 limited-range Y, U, V.
  struct Bar {
    int y, u, v;
  };
  static const Bar kBars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                              {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};
  std::set<int> filesWithPictures;
  std::string off;
  int pictures = 0;
  const uint64_t serialBefore = job->m_previewPicture.Serial();
  Poll(*job, [&](int file, const PreviewPicture* p) {
    if (!p) return;
    ++pictures;
    filesWithPictures.insert(file);
    if (file == 1 && job->m_nCurrentFile.load() == 0) ++secondWhileFirstUnfinished;
    for (int i = 0; i < 7; ++i) {
      const int x = (2 * i + 1) * kPreviewWidth / 14, y = kPreviewHeight / 3;
      const int c = (y / 2) * PreviewPicture::kChromaWidth + x / 2;
      const Bar got{p->y[y * kPreviewWidth + x], p->u[c], p->v[c]};
      if (std::abs(got.y - kBars[i].y) > 16 || std::abs(got.u - kBars[i].u) > 16 || std::abs(got.v - kBars[i].v) > 16)
        off += "bar " + std::to_string(i) + ": " + std::to_string(got.y) + "/" + std::to_string(got.u) + "/" +
               std::to_string(got.v) + "; ";
    }
  });
  for (int i = 0; i < 2; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << job->m_failReasons[i];
  // How many pictures pass the 25-a-second bound depends on the conversion's speed; each
  // file must have shown at least one (checked below).
  EXPECT_GE(pictures, 2);
  EXPECT_EQ(off, "");
  EXPECT_EQ(filesWithPictures, (std::set<int>{0, 1}));
  EXPECT_GE(secondWhileFirstUnfinished, 1);
  // Every drawn picture went through the slot (a 2 ms poll may miss one that the next
  // replaced, so the count seen is at most the count drawn).
  const int64_t drawn = job->m_nPreviewPicturesDrawn.load();
  EXPECT_LE(pictures, drawn);
  EXPECT_GE(static_cast<int64_t>(job->m_previewPicture.Serial() - serialBefore), drawn);
  EXPECT_FALSE(job->m_bPreviewShowing.load());
}

// Each file's preview starts from an empty slot, as SDL starts with a new surface: the
// previous file's picture is gone once the preview is up.
TEST_F(PreviewPicturesTest, AStartEmptiesTheSlot) {
  PreviewPictureSlot slot;
  slot.Publish(PreviewPicture{});
  std::atomic<bool> showing{false};
  Preview preview(&showing);
  ASSERT_TRUE(preview.Start(kPreviewWidth, kPreviewHeight, &slot));
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!showing.load() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(showing.load());
  PreviewPicture picture;
  EXPECT_FALSE(slot.Copy(picture));
  preview.Stop();
  EXPECT_FALSE(showing.load());
}

TEST_F(PreviewPicturesTest, StopPreviewLeavesTheSlotEmpty) {
  TempDir dir;
  auto job = MakeJob({{Bars(), dir / "one.mp4", 0, 10}}, Mp4Defaults(320, 240));
  job->m_bPreview = true;
  job->m_bPreviewPictures = true;
  job->m_bStopPreview = true;
  int pictures = 0;
  Poll(*job, [&](int, const PreviewPicture* p) { pictures += p != nullptr; });
  EXPECT_EQ(job->m_byFileStatus[0], kStatusConverted) << job->m_failReasons[0];
  EXPECT_EQ(pictures, 0);
  PreviewPicture picture;
  EXPECT_FALSE(job->m_previewPicture.Copy(picture));
}

}  // namespace
}  // namespace tovanta::test
