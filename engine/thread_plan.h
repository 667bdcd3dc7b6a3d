// How one job shares out the cores: decided once for the job, before its worker starts
// (PlanThreads in profiles/thread_plan.h), kept in the job record and only read by the
// engine. Nothing else in the engine chooses a thread count.
#pragma once

#include <array>

namespace tovanta {

// The thread counts of one file, which the batch's last files raise (below).
struct FileThreads {
  int decoderThreads = 0;
  int encoderThreads = 0;
  int encodersPerOutput = 1;
  int filterThreads = 0;
};

struct ThreadPlan {
  // The cores the plan shares out (the process's CPU affinity when it was made).
  int cores = 1;
  // Files converting at once (the job record's m_nParallelFiles is this field).
  int filesAtOnce = 1;
  // Threads of each decoder of a file; 0 is the library's automatic count (one per core).
  int decoderThreads = 0;
  // Threads of each video encoder of a file; 0 is the encoder's own automatic count.
  int encoderThreads = 0;
  // Encoders of one video output, each coding whole groups of pictures (1: one encoder).
  // Only codecs that code closed groups on one core take more than one.
  int encodersPerOutput = 1;
  // Filter graphs of one file, each scaling whole pictures on a thread of its own
  // (1: the file's own graph). A deinterlaced source always keeps one.
  int filterGraphs = 1;
  // Slice threads of the file's own graph and its scaler; 0 is the automatic count.
  int filterThreads = 0;
  // Files probed at once while the list was read.
  int probeThreads = 1;
  // Threads that read a finished output back (its video decoder's, and its sound's runs),
  // while the next file converts.
  int readBackThreads = 1;
  // Outputs are decoded on their way into the file, on a thread of their own, and the
  // read-back then only compares the file with what was decoded (what does not match is
  // decoded whole). Only sound: where the files at once leave a core free, the decoding
  // costs the job no time; where they fill the cores it would take theirs, and pictures
  // cost more to decode beside the conversion than once it is written.
  bool checkAsWritten = false;
  // Bounds of the queue between a file's reading thread and its conversion thread.
  int decodedPictures = 1;
  int decodedSounds = 64;

  // The batch's last files: once fewer files are left to start than files at once, the
  // cores of the files that ended would stand idle, so a file that starts with k files
  // left (itself included, 1 <= k <= lastFiles) takes lastFileThreads[k - 1] in place of
  // the four counts above. 0: every file takes those.
  static constexpr int kMostLastFiles = 16;
  int lastFiles = 0;
  std::array<FileThreads, kMostLastFiles> lastFileThreads{};

  // The plan of a file that starts with 'filesLeft' files of the list still to start,
  // itself included.
  ThreadPlan ForFile(int filesLeft) const {
    ThreadPlan file = *this;
    if (filesLeft >= 1 && filesLeft <= lastFiles) {
      const FileThreads& t = lastFileThreads[static_cast<size_t>(filesLeft - 1)];
      file.decoderThreads = t.decoderThreads;
      file.encoderThreads = t.encoderThreads;
      file.encodersPerOutput = t.encodersPerOutput;
      file.filterThreads = t.filterThreads;
    }
    return file;
  }
};

// Counts a job asks for in place of the plan's own choice (tovanta-cli's options, the
// window's 同时转换); 0 leaves the field to the plan.
struct ThreadOverrides {
  int filesAtOnce = 0;
  int decoderThreads = 0;
  int encoderThreads = 0;
  int encodersPerOutput = 0;
  int filterGraphs = 0;
};

}  // namespace tovanta
