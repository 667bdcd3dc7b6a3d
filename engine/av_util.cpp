#include "engine/av_util.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace tovanta {

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}


std::string AvErrorText(int err) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(err, text, sizeof text);
  return text;
}

namespace {
// Kept in a fixed buffer: the callback allocates nothing, so it works (and throws
// nothing into the library) when memory has run out, which is when it is called most.
thread_local char t_lastLibraryMessage[1024];
std::atomic<bool> g_echoLibraryLog{false};

void LibraryLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  const bool echo = g_echoLibraryLog.load(std::memory_order_relaxed);
  if (level > AV_LOG_ERROR && !echo) return;
  char line[sizeof t_lastLibraryMessage];
  va_list kept;
  va_copy(kept, vl);
  int printPrefix = 1;
  av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
  if (echo) std::fputs(line, stderr);
  if (level <= AV_LOG_ERROR) {
    // Kept without the "[mov,mp4,... @ 0x7f18f8000e00] " prefix: a reason for people.
    printPrefix = 0;
    av_log_format_line2(avcl, level, fmt, kept, line, sizeof line, &printPrefix);
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) --n;
    std::memcpy(t_lastLibraryMessage, line, n);
    t_lastLibraryMessage[n] = '\0';
  }
  va_end(kept);
}
}  // namespace

void InstallLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_callback(LibraryLogCallback);
  });
}

void EchoLibraryLog(bool on) { g_echoLibraryLog.store(on, std::memory_order_relaxed); }

// Pictures and encoder buffers are large and come and go with every file; from the heap
// their freed space stays with the process, fragmented between files and threads, so a
// batch's peak memory grew file by file (20 clips into type 10 one after another: 261 MB,
// one of them alone 205 MB). Buffers of 128 KiB and more are mapped on their own and
// handed back when freed (the allocator's adaptive threshold would move them back onto
// the heap). The allocator also keeps up to eight heaps per core, one for each thread that
// meets another in it, each holding freed space of its own: one per usable core is as fast
// here and lighter (1080p into type 3 on two cores: 104.7 -> 102.0 MB; on 15 cores
// 184 -> 179-183 MB). Once per process.
void ReturnLargeBuffersToTheSystem(int cores) {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [cores] {
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, std::max(2, cores));
  });
#else
  (void)cores;
#endif
}

std::string TakeLibraryMessage() {
  std::string text(t_lastLibraryMessage);
  t_lastLibraryMessage[0] = '\0';
  return text;
}

bool MemoryIsShort() {
  // A block of the size of a few large pictures, mapped and handed back untouched.
  constexpr size_t kProbeBytes = 32u << 20;
  void* block = mmap(nullptr, kProbeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return true;
  munmap(block, kProbeBytes);
  return false;
}

bool MeansOutOfMemory(int err, const std::string& libraryMessage) {
  // A thread that could not start.
  if (err == AVERROR(ENOMEM) || err == AVERROR(EAGAIN)) return true;
  // Some encoders turn a failed allocation into a bare -1, and libraries outside this one
  // (the H.264 encoder) into a generic error, in their words at most.
  if (err != AVERROR(EPERM) && err != AVERROR_EXTERNAL && err != AVERROR_UNKNOWN) return false;
  return libraryMessage.find("malloc of size") != std::string::npos || MemoryIsShort();
}

FramePtr CreatePicture(AVPixelFormat format, int width, int height) {
  FramePtr picture(av_frame_alloc());
  if (!picture) return nullptr;
  picture->format = format;
  picture->width = width;
  picture->height = height;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  return picture;
}

SwsPtr MakeScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                  int threads) {
  SwsPtr scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  av_opt_set_int(s, "srcw", srcW, 0);
  av_opt_set_int(s, "srch", srcH, 0);
  av_opt_set_int(s, "src_format", srcFormat, 0);
  av_opt_set_int(s, "dstw", dstW, 0);
  av_opt_set_int(s, "dsth", dstH, 0);
  av_opt_set_int(s, "dst_format", dstFormat, 0);
  av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0);
  av_opt_set_int(s, "threads", threads, 0);  // 0 is automatic: the default is a single thread
  if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
  return scaler;
}

int OpenDecoder(const AVStream* stream, CodecContextPtr& out, bool& missing, int threads) {
  missing = false;
  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) {
    missing = true;
    return AVERROR_DECODER_NOT_FOUND;
  }
  CodecContextPtr ctx(avcodec_alloc_context3(decoder));
  if (!ctx) return AVERROR(ENOMEM);
  int ret = avcodec_parameters_to_context(ctx.get(), stream->codecpar);
  if (ret < 0) return ret;
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads;
  ret = avcodec_open2(ctx.get(), decoder, nullptr);
  if (ret < 0) return ret;
  out = std::move(ctx);
  return 0;
}

namespace {
// The stream of that kind flagged default, else the first; 'usable' filters candidates.
template <typename Usable>
int ChooseStream(const AVFormatContext* ctx, AVMediaType type, Usable usable) {
  int first = -1;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (st->codecpar->codec_type != type || !usable(st)) continue;
    if (st->disposition & AV_DISPOSITION_DEFAULT) return static_cast<int>(i);
    if (first < 0) first = static_cast<int>(i);
  }
  return first;
}
}  // namespace

int ChooseVideoStream(const AVFormatContext* ctx) {
  return ChooseStream(ctx, AVMEDIA_TYPE_VIDEO,
                      [](const AVStream* st) { return !(st->disposition & AV_DISPOSITION_ATTACHED_PIC); });
}

int ChooseAudioStream(const AVFormatContext* ctx) {
  return ChooseStream(ctx, AVMEDIA_TYPE_AUDIO, [](const AVStream*) { return true; });
}

}  // namespace tovanta
