// Opening a source for the probe and the conversion: the one local file its name names,
// read through an I/O context of our own on a descriptor we opened, never handed to the
// library as a URL (so `concat:a|b`, `a:b.mp4`, `pipe:` and names starting with `-` are
// just names, and a picture's name is no sequence pattern). A source cannot pull in other
// files: the demuxers that read other files or the network are refused, and every further
// file a demuxer asks for is vetted (only an HLS playlist the user picked as one, by its
// `.m3u8` name, may read its segments, and only those in its own folder or below).
#pragma once

#include <cstdint>
#include <string>

#include "engine/av_raii.h"

namespace tovanta {

// The reason a source fails when it refers to other files.
extern const char* const kReferringPlaylist;  // "a playlist that refers to other files"

// The code OpenSourceInput returns for a source refused for what it is (a playlist, a
// stream description), not for an error of the system's.
inline constexpr int kSourceRefused = FFERRTAG('T', 'V', 'R', 'F');
// The code a refused source's failure carries: the system's error where there was one
// (AVERROR(ESPIPE) for a pipe, device or socket), 0 for a source refused for what it is.
inline int SourceRefusalCode(int ret) { return ret == kSourceRefused ? 0 : ret; }

// Opens the file at path as media into out (the header read, the stream information not
// yet). interrupt (may be null) becomes the context's interrupt callback. On failure
// returns a negative code and leaves out empty; *reason is set when the source was
// refused (the system's reason for a missing or unreadable file, a pipe or a folder; or
// what the source is, with kSourceRefused), and empty for an error of the library's.
int OpenSourceInput(const std::string& path, const AVIOInterruptCB* interrupt, InputContextPtr& out,
                    std::string* reason);

// The same for a file already open as fd (an output not yet named, for one): read
// through a descriptor of its own, its format guessed as for a file called name.
int OpenSourceDescriptor(int fd, const std::string& name, const AVIOInterruptCB* interrupt, InputContextPtr& out,
                         std::string* reason);

// The source refused a further file it asked for (a playlist's segment outside its
// folder, any file a non-playlist asked for): the file must fail with kReferringPlaylist.
bool SourceRefusedAFile(const AVFormatContext* ctx);

// What the source file held and holds, in bytes, for an input opened by OpenSourceInput
// (all -1 otherwise): its size when opened, its size now, and the furthest the library
// has read in it.
struct SourceExtent {
  int64_t sizeAtOpen = -1;
  int64_t sizeNow = -1;
  int64_t readUpTo = -1;
};
SourceExtent SourceExtentOf(const AVFormatContext* ctx);

// Frees an input context opened by OpenSourceInput (its file and I/O context too) or by
// the library.
void CloseSourceInput(AVFormatContext* ctx);

}  // namespace tovanta
