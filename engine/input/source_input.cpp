#include "engine/input/source_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace tovanta {

const char* const kReferringPlaylist = "a playlist that refers to other files";

namespace {

constexpr int kIoBufferSize = 32768;  // what the library's own file reading uses

// One file read through an I/O context on a descriptor of ours.
struct FileIo {
  int fd = -1;
  AVIOContext* pb = nullptr;
  int64_t position = 0;
  int64_t readUpTo = 0;  // the furthest byte read
  int64_t sizeAtOpen = -1;
  std::string realPath;

  FileIo() = default;
  FileIo(const FileIo&) = delete;
  FileIo& operator=(const FileIo&) = delete;
  ~FileIo() {
    if (pb) {
      av_freep(&pb->buffer);
      avio_context_free(&pb);
    }
    if (fd >= 0) close(fd);
  }
};

// The source itself, and what its demuxer may open besides.
struct SourceFile {
  FileIo io;
  bool playlist = false;     // an HLS playlist picked as one: its segments may be read
  std::string folder;        // the playlist's real folder, with a trailing '/'
  std::atomic<bool> refused{false};
};

int64_t SizeOf(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return AVERROR(errno);
  if (S_ISREG(st.st_mode)) return st.st_size;
  // A block device tells its size by its end.
  const off_t here = lseek(fd, 0, SEEK_CUR);
  const off_t end = lseek(fd, 0, SEEK_END);
  if (here >= 0) lseek(fd, here, SEEK_SET);
  return end >= 0 ? static_cast<int64_t>(end) : AVERROR(errno);
}

int ReadFile(void* opaque, uint8_t* buffer, int size) {
  auto* io = static_cast<FileIo*>(opaque);
  for (;;) {
    const ssize_t n = read(io->fd, buffer, static_cast<size_t>(size));
    if (n > 0) {
      io->position += n;
      io->readUpTo = std::max(io->readUpTo, io->position);
      return static_cast<int>(n);
    }
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t SeekFile(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<FileIo*>(opaque);
  if (whence & AVSEEK_SIZE) return SizeOf(io->fd);
  const off_t at = lseek(io->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  if (at < 0) return AVERROR(errno);
  io->position = at;
  return at;
}

std::string RealPathOf(int fd, const std::string& path) {
  char link[PATH_MAX];
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link - 1);
  if (n > 0 && link[0] == '/') return std::string(link, static_cast<size_t>(n));
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Opens path for reading into io: a regular file or a block device only. Anything else
// (a pipe, FIFO, character device or socket) is refused without being opened where its
// type shows beforehand: a conversion reads its input more than once, and reading one of
// these may wait forever. Non-blocking opening, so that a name swapped for a FIFO
// meanwhile cannot hold us up; what was opened is what is checked.
int OpenFileIo(const std::string& path, FileIo& io, std::string* reason) {
  static const char* const kNotAFile = "not a regular file: a pipe, device or socket cannot be read more than once";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    *reason = std::strerror(err);
    return AVERROR(err);
  }
  if (S_ISDIR(st.st_mode)) {
    *reason = std::strerror(EISDIR);
    return AVERROR(EISDIR);
  }
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
    *reason = kNotAFile;
    return AVERROR(ESPIPE);
  }
  io.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (io.fd < 0) {
    const int err = errno;
    *reason = std::strerror(err);
    return AVERROR(err);
  }
  if (fstat(io.fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))) {
    const bool folder = S_ISDIR(st.st_mode);
    *reason = folder ? std::strerror(EISDIR) : kNotAFile;
    return AVERROR(folder ? EISDIR : ESPIPE);
  }
  const int flags = fcntl(io.fd, F_GETFL);
  if (flags >= 0) fcntl(io.fd, F_SETFL, flags & ~O_NONBLOCK);
  io.sizeAtOpen = SizeOf(io.fd);
  io.realPath = RealPathOf(io.fd, path);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer) io.pb = avio_alloc_context(buffer, kIoBufferSize, 0, &io, &ReadFile, nullptr, &SeekFile);
  if (!io.pb) {
    av_free(buffer);
    *reason = std::strerror(ENOMEM);
    return AVERROR(ENOMEM);
  }
  return 0;
}

// Every further file a demuxer asks for comes here. Only an HLS playlist picked as one
// gets any: a local file (a `file:` URL or an absolute path) whose real path lies in the
// playlist's folder or below; `..` and symbolic links out of it are refused, like every
// other protocol.
int OpenNestedFile(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary**) {
  *pb = nullptr;
  auto* source = static_cast<SourceFile*>(s->opaque);
  if (!source) return AVERROR(EPERM);
  std::string path = url ? url : "";
  if (path.rfind("file:", 0) == 0) path.erase(0, 5);
  if (!source->playlist || (flags & AVIO_FLAG_WRITE) || path.empty() || path[0] != '/') {
    source->refused.store(true, std::memory_order_relaxed);
    return AVERROR(EPERM);
  }
  auto io = std::make_unique<FileIo>();
  std::string why;
  const int ret = OpenFileIo(path, *io, &why);
  if (ret < 0) {
    // A missing segment is a broken playlist; anything but a plain file is refused.
    if (ret == AVERROR(ESPIPE)) source->refused.store(true, std::memory_order_relaxed);
    return ret;
  }
  if (io->realPath.empty() || io->realPath.rfind(source->folder, 0) != 0) {
    source->refused.store(true, std::memory_order_relaxed);
    return AVERROR(EPERM);
  }
  *pb = io->pb;
  io.release();
  return 0;
}

int CloseNestedFile(AVFormatContext*, AVIOContext* pb) {
  delete static_cast<FileIo*>(pb->opaque);
  return 0;
}

bool NamesAny(const char* name, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [name](const char* n) { return std::strcmp(name, n) == 0; });
}

bool EndsWithM3u8(const std::string& path) {
  static const char kExt[] = ".m3u8";
  const size_t n = sizeof kExt - 1;
  if (path.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != kExt[i]) return false;
  return true;
}

// Why a detected format may not be read from this source ("" when it may).
std::string FormatRefusal(const AVInputFormat* format, bool pickedAsPlaylist) {
  const char* name = format->name;
  if (NamesAny(name, {"sdp", "rtp", "rtsp", "sap"})) return "a description of a network stream";
  if (std::strcmp(name, "hls") == 0) return pickedAsPlaylist ? std::string() : kReferringPlaylist;
  if (NamesAny(name, {"concat", "dash", "imf"})) return kReferringPlaylist;
  // Demuxers that open files by name themselves (picture sequences and the like).
  if (format->flags & AVFMT_NOFILE) return "a format that reads files by name";
  return std::string();
}

// The demuxers a source's nested contexts may use: all but those refused above.
const std::string& AllowedFormats() {
  static std::string list;
  static std::once_flag once;
  std::call_once(once, [] {
    void* it = nullptr;
    while (const AVInputFormat* f = av_demuxer_iterate(&it)) {
      if (!FormatRefusal(f, false).empty()) continue;
      if (!list.empty()) list += ',';
      list += f->name;
    }
  });
  return list;
}

// A playlist that states its end. One without (a live stream, or a master playlist of
// other playlists) makes the library reload it and wait for new segments for ever.
bool PlaylistHasEnd(int fd) {
  constexpr size_t kMost = 1 << 20;
  std::string text(kMost, '\0');
  size_t got = 0;
  while (got < kMost) {
    const ssize_t n = pread(fd, text.data() + got, kMost - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text.find("#EXT-X-ENDLIST") != std::string::npos;
}

// The name the format is guessed from: the file's, with the characters that would make
// it an image-sequence pattern taken out (a file named `clip%03d.jpg` is one picture).
std::string ProbeName(const std::string& path) {
  std::string name = path;
  for (char& c : name)
    if (std::strchr("%*?[]{}", c)) c = '_';
  return name;
}

}  // namespace

namespace {

// Reads the opened file of source as media; path is the name it goes by (its format is
// guessed from it besides the content, and a playlist is one by it).
int OpenMediaOn(std::unique_ptr<SourceFile> source, const std::string& path, const AVIOInterruptCB* interrupt,
                InputContextPtr& out, std::string* reason) {
  int ret = 0;
  const std::string& real = source->io.realPath.empty() ? path : source->io.realPath;

  const AVInputFormat* format = nullptr;
  ret = av_probe_input_buffer2(source->io.pb, &format, ProbeName(real).c_str(), nullptr, 0, 0);
  if (ret < 0) return ret;
  // A picture named as such is read as the one picture the file holds, from our I/O
  // context, never by name (the sequence reader would open names of its own making).
  if (std::strcmp(format->name, "image2") == 0) format = av_find_input_format("image2pipe");
  if (!format) return AVERROR_DEMUXER_NOT_FOUND;
  const bool pickedAsPlaylist = EndsWithM3u8(path);
  *reason = FormatRefusal(format, pickedAsPlaylist);
  if (!reason->empty()) return kSourceRefused;
  if (std::strcmp(format->name, "hls") == 0) {
    if (!PlaylistHasEnd(source->io.fd)) {
      *reason = kReferringPlaylist;
      return kSourceRefused;
    }
    source->playlist = true;
    source->folder = real.substr(0, real.rfind('/') + 1);
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return AVERROR(ENOMEM);
  if (interrupt) raw->interrupt_callback = *interrupt;
  raw->pb = source->io.pb;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->opaque = source.get();
  raw->io_open = &OpenNestedFile;
  raw->io_close2 = &CloseNestedFile;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  std::string formats = AllowedFormats();
  if (source->playlist) formats += ",hls";
  av_dict_set(&options, "format_whitelist", formats.c_str(), 0);
  // The name the library keeps: a file URL of the real path, the base of a playlist's
  // relative segment names.
  const std::string url = "file:" + real;
  ret = avformat_open_input(&raw, url.c_str(), format, &options);  // frees raw on failure
  av_dict_free(&options);
  if (ret < 0) {
    if (!source->refused.load(std::memory_order_relaxed)) return ret;
    *reason = kReferringPlaylist;
    return kSourceRefused;
  }
  out.reset(raw);
  source.release();  // raw->opaque; CloseSourceInput frees it
  if (SourceRefusedAFile(out.get())) {
    *reason = kReferringPlaylist;
    out.reset();
    return kSourceRefused;
  }
  return 0;
}

}  // namespace

int OpenSourceInput(const std::string& path, const AVIOInterruptCB* interrupt, InputContextPtr& out,
                    std::string* reason) {
  out.reset();
  reason->clear();
  auto source = std::make_unique<SourceFile>();
  const int ret = OpenFileIo(path, source->io, reason);
  if (ret < 0) return ret;
  return OpenMediaOn(std::move(source), path, interrupt, out, reason);
}

int OpenSourceDescriptor(int fd, const std::string& name, const AVIOInterruptCB* interrupt, InputContextPtr& out,
                         std::string* reason) {
  out.reset();
  reason->clear();
  // A descriptor of its own on the same file (an unnamed one too), read from its start
  // whatever the writer's position.
  auto source = std::make_unique<SourceFile>();
  const int ret = OpenFileIo("/proc/self/fd/" + std::to_string(fd), source->io, reason);
  if (ret < 0) return ret;
  source->io.realPath.clear();  // the writer's file may have no name yet: go by the given one
  return OpenMediaOn(std::move(source), name, interrupt, out, reason);
}

bool SourceRefusedAFile(const AVFormatContext* ctx) {
  if (!ctx || ctx->io_open != &OpenNestedFile || !ctx->opaque) return false;
  return static_cast<const SourceFile*>(ctx->opaque)->refused.load(std::memory_order_relaxed);
}

SourceExtent SourceExtentOf(const AVFormatContext* ctx) {
  SourceExtent extent;
  if (!ctx || ctx->io_open != &OpenNestedFile || !ctx->opaque) return extent;
  const FileIo& io = static_cast<const SourceFile*>(ctx->opaque)->io;
  extent.sizeAtOpen = io.sizeAtOpen;
  const int64_t now = SizeOf(io.fd);
  extent.sizeNow = now >= 0 ? now : -1;
  extent.readUpTo = io.readUpTo;
  return extent;
}

void CloseSourceInput(AVFormatContext* ctx) {
  if (!ctx) return;
  SourceFile* source = ctx->io_open == &OpenNestedFile ? static_cast<SourceFile*>(ctx->opaque) : nullptr;
  avformat_close_input(&ctx);
  delete source;
}

}  // namespace tovanta
