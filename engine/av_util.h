// Small helpers around the media library: error texts, the captured library message,
// picture allocation, scalers and decoder opening.
#pragma once

#include <string>

#include "engine/av_raii.h"

namespace tovanta {

// The cores this process may run on (its CPU affinity, as taskset sets it); at least 1.
int UsableCores();

// "Invalid argument" and the like for a library error code.
std::string AvErrorText(int err);

// Routes the library's log through our own callback (once per process): messages at
// error level are kept per thread, so a failed step can name the library's reason.
void InstallLibraryLog();
// Also prints the library's own messages, every level, on stderr (off by default).
void EchoLibraryLog(bool on);
// Tunes the process's allocator for a batch of conversions on this many cores: large
// buffers go back to the system when freed, and one heap per core. Once per process,
// before the threads that convert start; the process's own choice (tovanta-cli's).
void ReturnLargeBuffersToTheSystem(int cores);
// The last error message the library logged on this thread ("" if none); clears it.
std::string TakeLibraryMessage();
// True when no more memory can be mapped now (the address space or the memory is used up).
bool MemoryIsShort();
// True when a failed step failed for want of memory: the library's ENOMEM or EAGAIN (a
// thread that could not start; no step that fails passes on a plain EAGAIN), or a generic
// error (a bare -1, another library's error) while memory is short or its message says so.
bool MeansOutOfMemory(int err, const std::string& libraryMessage);

// A picture of the given format and size with its own plane buffer; null on failure.
FramePtr CreatePicture(AVPixelFormat format, int width, int height);

// A scaler with bicubic filtering; null on failure. threads 0 is the library's automatic
// count (one per core).
SwsPtr MakeScaler(int srcW, int srcH, AVPixelFormat srcFormat, int dstW, int dstH, AVPixelFormat dstFormat,
                  int threads = 0);

// Opens a decoder for the stream; threads 0 is the library's automatic count (one per
// core), 1 suits a decoder that is only opened to be looked at. Returns 0 or a negative
// error; 'missing' is set when no decoder exists for the codec.
int OpenDecoder(const AVStream* stream, CodecContextPtr& out, bool& missing, int threads = 0);

// The video stream a probe and a conversion use: of those that are not an attached cover
// picture, the one flagged default, else the first.
int ChooseVideoStream(const AVFormatContext* ctx);
// The audio stream flagged default, else the first.
int ChooseAudioStream(const AVFormatContext* ctx);

}  // namespace tovanta
