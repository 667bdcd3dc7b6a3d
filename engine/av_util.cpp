#include "engine/av_util.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <thread>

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
bool g_echoLibraryLog = false;

void LibraryLogCallback(void* avcl, int level, const char* fmt, va_list vl) {
  if (level > AV_LOG_ERROR && !g_echoLibraryLog) return;
  char line[sizeof t_lastLibraryMessage];
  va_list kept;
  va_copy(kept, vl);
  int printPrefix = 1;
  av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
  if (g_echoLibraryLog) std::fputs(line, stderr);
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
    const char* echo = std::getenv("TOVANTA_AV_LOG");
    g_echoLibraryLog = echo && *echo && *echo != '0';
    av_log_set_callback(LibraryLogCallback);
  });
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
