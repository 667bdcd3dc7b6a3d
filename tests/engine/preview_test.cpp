// The live preview, drawn by SDL into real X windows of a private Xvfb server: pictures
// appear while the preview is on, and the stop-preview switch stops the drawing. And
// the pictures handed to a window that paints them itself, without any display.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// One Xvfb per test process, found a free display number by itself.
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
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      freopen("/dev/null", "w", stderr);
      // -br: a black root window, so anything drawn stands out.
      execl(XVFB_EXE, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24", "-br",
            static_cast<char*>(nullptr));
      _exit(127);
    }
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
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }
  const std::string& display() const { return m_display; }

 private:
  pid_t m_pid = -1;
  std::string m_display;
};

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
  // to `look` with the index of the file being converted.
  void Watch(ConversionJob& job, Window w, int width, int height, const std::function<void(int, const Snapshot&)>& look) {
    job.StartWorker();
    while (job.IsWorkerRunning()) {
      const int file = job.m_nCurrentFile.load(std::memory_order_acquire);
      look(file, Take(w, width, height));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job.WaitForWorker();
  }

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
  job->m_bStop = true;
  job->WaitForWorker();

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
  job->WaitForWorker();

  EXPECT_TRUE(showing) << "the preview never came up";
  EXPECT_FALSE(closedWhileConverting) << "the wait returned while the preview was still drawing";
  EXPECT_TRUE(closed) << "the preview did not close after the stop";
  EXPECT_EQ(job->m_byFileStatus[0], kStatusPending);
  EXPECT_EQ(job->m_nCurrentFile.load(), 1);
  EXPECT_FALSE(FileExists(dir / "next.mp4"));
  EXPECT_EQ(DecodeErrors(dir / "out.mp4"), "");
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

TEST_F(PreviewTest, SeveralFilesAtOnceShowTheFirstUnfinishedOne) {
  MakeHostWindow();
  TempDir dir;
  std::vector<JobFile> files;
  for (int i = 0; i < 4; ++i) files.push_back({Source(4), dir / ("f" + std::to_string(i) + ".mp4"), 0, 4});
  auto job = MakeJob(files, Settings());
  job->m_bPreview = true;
  job->m_nParallelFiles = 2;
  std::set<size_t> pictures;
  Watch(*job, m_window, 160, 120, [&](int, const Snapshot& s) {
    if (s.lit > 0) pictures.insert(s.hash);
  });
  for (int i = 0; i < 4; ++i) EXPECT_EQ(job->m_byFileStatus[i], kStatusConverted) << i << ": " << job->m_failReasons[i];
  EXPECT_GE(pictures.size(), 3u);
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
    while (job.IsWorkerRunning()) {
      const uint64_t serial = job.m_previewPicture.Serial();
      if (serial != seen) {
        seen = serial;
        look(job.m_nCurrentFile.load(std::memory_order_acquire),
             job.m_previewPicture.Copy(picture) ? &picture : nullptr);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    job.WaitForWorker();
  }
};

TEST_F(PreviewPicturesTest, TheBarsReachTheSlotWithoutADisplay) {
  TempDir dir;
  auto job = MakeJob({{Bars(), dir / "one.mp4", 0, 10}, {Bars(), dir / "two.mp4", 0, 10}}, Mp4Defaults(320, 240));
  job->m_bPreview = true;
  job->m_bPreviewPictures = true;
  // The seven 75% bars at a third of the height, as BT.601 limited-range Y, U, V.
  struct Bar {
    int y, u, v;
  };
  static const Bar kBars[] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                              {84, 184, 198},  {65, 100, 212}, {35, 212, 114}};
  std::set<int> filesWithPictures;
  std::string off;
  int pictures = 0;
  Poll(*job, [&](int file, const PreviewPicture* p) {
    if (!p) return;
    ++pictures;
    filesWithPictures.insert(file);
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
  EXPECT_EQ(job->m_nPreviewPicturesDrawn.load(), pictures);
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
