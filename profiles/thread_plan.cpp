#include "profiles/thread_plan.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "engine/parallel/parallel_encoder.h"
#include "profiles/catalogue.h"

namespace tovanta {

namespace {

// Below this many output pixels a picture costs a native encoder too little for more
// encoders to pay.
constexpr int64_t kEncodersFromPixels = 176 * 144;
// Below this many, two encoders keep up with the decoder and the scalers, and each one
// more holds its group of pictures and takes a core from them (sd.avi into type 3 at
// 480x320: on 8 cores 2 encoders 1.12 s 90 MB, 4 encoders 1.17 s 94 MB; on 15 cores 2
// 0.93 s 106 MB, 7 1.29 s 113 MB, 3 as fast as 2; 1080p into type 3 on 8 cores 2
// encoders 1.6% faster and 3 MB lighter). At 640x480 more pay (sd.avi: 4 encoders 5%
// faster than 2).
constexpr int64_t kMoreEncodersFromPixels = 640 * 480;
// Below this many source pixels a picture scales fast enough on one graph with slice threads.
constexpr int64_t kFilterGraphsFromPixels = 640 * 480;
// Frame threads of a decoder: each holds pictures and state of its own, so beyond about
// ten the memory grows while the pictures come no faster (the filters and the encoders
// take the other cores; 1080p H.264 into type 3: 16 threads 232 MB, 10 threads 184 MB,
// the same speed).
constexpr int kMostDecoderThreads = 10;
constexpr int kMostReadBackThreads = 8;
// Filter graphs the plan gives a file alone (a job may ask for up to kMostFilterGraphs).
constexpr int kMostGraphsAlone = 4;

// The frame threads of the decoder of a file that converts alone. On two or three cores
// the library's own rule, one per core and one: fewer slow the decoding that the other
// work waits for (1080p into type 3 on two cores: 3 threads 10.2 s, 2 threads 11.0 s).
// From four cores on, half the cores and two: the filter graphs and the encoders take
// the other cores, and every thread more holds a 1080p picture context (about 5 MB)
// that comes no faster (type 3 on six cores: 7 threads 4.56 s 153 MB, 5 threads 4.53 s
// 133 MB, 4 threads 4.82 s 128 MB).
int DecoderThreadsAlone(int cores) {
  if (cores <= 1) return 1;  // no frame threads, whose hand-over only costs there
  if (cores < 4) return cores + 1;
  return std::min(cores / 2 + 2, kMostDecoderThreads);
}

int64_t Pixels(int width, int height) { return int64_t(std::max(width, 0)) * std::max(height, 0); }

// The slice-threaded MPEG-1/2/4 encoders run 30 to 40 percent faster on one thread at
// every frame size the types offer (480x320 to 1280x720, on 16 cores and on 2).
bool FastestOnOneThread(int codecId) {
  return codecId == codec::kMPEG4 || codecId == codec::kMPEG1VIDEO || codecId == codec::kMPEG2VIDEO;
}

// Where several files convert at once, k of them at a time: the batch's last files run
// with cores idle unless k divides the files into even rounds. More files than cores share
// them without loss (each converts on about one core), so k grows from 'least' up to twice
// that while it makes fewer slots idle: ten songs into type 6 on 8 cores go 10 at once (one
// round at 8/10 speed) where 8 left 6 cores idle for the second round (0.83 s against
// 0.98 s).
int EvenRounds(int least, int fileCount) {
  int best = least;
  for (int k = least; k <= std::min(2 * least, fileCount); ++k) {
    const int slots = (fileCount + k - 1) / k * k;
    if (slots < (fileCount + best - 1) / best * best) best = k;
  }
  return best;
}

int FilesAtOnce(int cores, int fileCount, const PlanSettings& settings) {
  if (cores <= 1 || fileCount <= 1) return 1;
  const int64_t pixels = Pixels(settings.width, settings.height);
  const int least = std::min({cores, kMostParallelFiles, fileCount});
  // H.264 outputs up to 720 x 576 on one encoder thread each cost less than the encoder's
  // own frame threads on short files, where most of those wait at the start and the end
  // (20 clips into type 10 on 8 cores: 4 at once with two threads each 51 s of CPU, 8
  // with one 47.5 s); each holds its look-ahead pictures (some 40 MB), so they do not
  // go beyond that for even rounds.
  if (!settings.audioOnly && settings.videoCodec == codec::kH264 && pixels <= 720 * 576) return least;
  // Songs and small frames keep one core busy each; larger frames keep the encoder's
  // threads busy alone.
  if (!settings.audioOnly && pixels > 640 * 480) return 1;
  return EvenRounds(least, fileCount);
}

// The largest source picture of the list; unknown sizes count as large.
int64_t LargestSource(const std::vector<PlanFile>& files) {
  int64_t largest = 0;
  for (const PlanFile& f : files) {
    if (!f.hasVideo) continue;
    const int64_t pixels = Pixels(f.width, f.height);
    largest = std::max(largest, pixels > 0 ? pixels : INT64_MAX);
  }
  return largest;
}

}  // namespace

ThreadPlan PlanThreads(int cores, const std::vector<PlanFile>& files, const PlanSettings& settings,
                       const ThreadOverrides& overrides) {
  ThreadPlan plan;
  plan.cores = std::max(cores, 1);
  const int fileCount = static_cast<int>(files.size());
  plan.filesAtOnce = overrides.filesAtOnce > 0 ? std::clamp(overrides.filesAtOnce, 1, std::max(fileCount, 1))
                                               : FilesAtOnce(plan.cores, fileCount, settings);
  // Files converting at once share the cores, so that their threads and the pictures
  // those hold do not multiply; a file alone takes the library's automatic counts.
  const int share = plan.filesAtOnce > 1 ? std::max(1, plan.cores / plan.filesAtOnce) : 0;
  const int coresPerFile = std::max(1, plan.cores / plan.filesAtOnce);
  const bool video = !settings.audioOnly && settings.videoCodec != codec::kNone;

  auto counts = [&](int shareOfFile, int coresOfFile) {
    FileThreads t;
    t.decoderThreads = shareOfFile > 0 ? shareOfFile : DecoderThreadsAlone(plan.cores);
    t.encoderThreads = FastestOnOneThread(settings.videoCodec) ? 1 : shareOfFile;
    t.filterThreads = shareOfFile;
    // Closed groups go to several encoders; on few cores the decoder and the scaler need
    // them, and small pictures encode fast anyway.
    const int64_t outputPixels = Pixels(settings.width, settings.height);
    if (video && ParallelVideoEncoder::TakesSeveral(settings.videoCodec) && coresOfFile >= 4 &&
        outputPixels >= kEncodersFromPixels)
      t.encodersPerOutput =
          outputPixels >= kMoreEncodersFromPixels ? std::clamp(coresOfFile / 2, 2, kMostEncodersPerOutput) : 2;
    if (overrides.decoderThreads > 0) t.decoderThreads = overrides.decoderThreads;
    if (overrides.encoderThreads > 0) t.encoderThreads = overrides.encoderThreads;
    if (overrides.encodersPerOutput > 0)
      t.encodersPerOutput = ParallelVideoEncoder::TakesSeveral(settings.videoCodec)
                                ? std::min(overrides.encodersPerOutput, kMostEncodersPerOutput)
                                : 1;
    return t;
  };
  const FileThreads each = counts(share, coresPerFile);
  plan.decoderThreads = each.decoderThreads;
  plan.encoderThreads = each.encoderThreads;
  plan.encodersPerOutput = each.encodersPerOutput;
  plan.filterThreads = each.filterThreads;

  // The last files of a batch: with k files left to start (k below the files at once),
  // the files that ended leave their cores, and each of the k takes cores / k of them.
  // Without this a batch of equal files ends in a round that keeps cores idle (20 clips
  // into type 10 on 8 cores: the last 4 on one thread each took 2.6 s, on two 1.7 s).
  // A file that starts beside others still running shares with them for a while.
  if (plan.filesAtOnce > 1) {
    plan.lastFiles = std::min(plan.filesAtOnce - 1, ThreadPlan::kMostLastFiles);
    for (int k = 1; k <= plan.lastFiles; ++k) {
      const int coresOfFile = std::max(coresPerFile, plan.cores / k);
      plan.lastFileThreads[static_cast<size_t>(k - 1)] = counts(coresOfFile, coresOfFile);
    }
  }

  // Several graphs for a file that converts alone; files at once fill the cores anyway.
  // H.264's encoder takes the cores with frame threads of its own and is the slower part:
  // two graphs keep it fed, and each further one holds a large picture more (1080p into
  // type 10 on 8 cores: 4 graphs 225.6 MB, 2 graphs 218.5 MB, the tool 223.8 MB). The
  // native encoders' two keep up with four graphs; more only hold pictures and take cores
  // from the decoder (on 15 cores 4 graphs against 7: 1080p into type 3 0.96x the time,
  // into type 0 0.96x, sd.avi into types 3 and 0 0.94x and 0.95x, each 3-6 MB lighter;
  // 3 graphs: sd.avi into type 3 1.06x).
  if (video && plan.filesAtOnce == 1 && plan.cores >= 4 && LargestSource(files) >= kFilterGraphsFromPixels)
    plan.filterGraphs = std::clamp(plan.cores / 2, 2, settings.videoCodec == codec::kH264 ? 2 : kMostGraphsAlone);

  if (overrides.filterGraphs > 0) plan.filterGraphs = std::min(overrides.filterGraphs, kMostFilterGraphs);

  // Several filter graphs take pictures faster than one thread hands them over: two
  // queued keep them fed. One graph needs only the next (1080p into type 3 on two cores:
  // 108 MB with two queued, 104 MB with one, as fast).
  plan.decodedPictures = plan.filterGraphs > 1 ? 2 : 1;
  plan.decodedSounds = 64;
  // A file's output is read back while the next file converts: on the file's share of the
  // cores, at most kMostReadBackThreads (past that a video decoder gains little).
  plan.readBackThreads = std::clamp(coresPerFile, 1, kMostReadBackThreads);
  // A song into MP3 keeps one core busy with its encoder, so a file alone on two cores
  // leaves the other free for its decoding (1080p into type 5 on 2 cores: the reading
  // after writing cost 0.04 s of a 0.53 s job).
  plan.checkAsWritten = settings.audioOnly && plan.filesAtOnce < plan.cores;
  plan.probeThreads =
      PlanProbeThreads(plan.cores, std::max(fileCount, 1), ProbePurpose::kBeforeConversion, overrides.filesAtOnce);
  return plan;
}

PlanSettings PlanSettingsOf(int type, const ConversionJob& job) {
  PlanSettings settings;
  settings.audioOnly = job.m_bAudioOnly || GetConversionType(type).audioOnly;
  settings.videoCodec = settings.audioOnly ? codec::kNone : job.m_nVideoCodecId;
  settings.width = job.m_nWidth;
  settings.height = job.m_nHeight;
  return settings;
}

int PlanProbeThreads(int cores, int files, ProbePurpose purpose, int override) {
  int threads = override;
  if (threads <= 0) {
    // Each probe in flight holds the decoder of a first picture (about 8 MB for 1080p
    // H.264): before a conversion they set the batch's peak memory (20 clips into type 6
    // on 15 cores: 91 MB with 15 in flight, 75 MB with 8, in the same time).
    threads = purpose == ProbePurpose::kList ? std::clamp(cores, 2, kMaxProbesAtOnce)
                                             : std::clamp(cores, 1, kMostParallelFiles);
  }
  threads = std::clamp(threads, 1, kMaxProbesAtOnce);
  return files > 0 ? std::min(threads, files) : threads;
}

std::vector<PlanFile> PlanFilesOf(const ConversionJob& job) {
  std::vector<PlanFile> files(static_cast<size_t>(std::clamp(job.m_nFileCount, 0, kMaxFiles)));
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].hasVideo = !job.m_bAudioOnly;
    files[i].seconds = job.m_dListedDuration[i];
  }
  return files;
}

std::string DescribePlan(const ThreadPlan& plan) {
  auto count = [](int n) { return n > 0 ? std::to_string(n) : std::string("automatic"); };
  std::ostringstream out;
  out << "cores: " << plan.cores << '\n'
      << "files at once: " << plan.filesAtOnce << '\n'
      << "decoder threads: " << count(plan.decoderThreads) << '\n'
      << "video encoder threads: " << count(plan.encoderThreads) << '\n'
      << "video encoders per output: " << plan.encodersPerOutput << '\n'
      << "filter graphs: " << plan.filterGraphs << '\n'
      << "filter threads: " << count(plan.filterThreads) << '\n'
      << "probe threads: " << plan.probeThreads << '\n'
      << "read-back threads: " << plan.readBackThreads << '\n'
      << "outputs decoded as written: " << (plan.checkAsWritten ? "yes" : "no") << '\n'
      << "decoded pictures queued: " << plan.decodedPictures << '\n'
      << "decoded sounds queued: " << plan.decodedSounds << '\n';
  for (int k = plan.lastFiles; k >= 1; --k) {
    const FileThreads& t = plan.lastFileThreads[static_cast<size_t>(k - 1)];
    out << "a file started with " << k << " left: decoder threads " << count(t.decoderThreads)
        << ", video encoder threads " << count(t.encoderThreads) << ", video encoders " << t.encodersPerOutput
        << ", filter threads " << count(t.filterThreads) << '\n';
  }
  return out.str();
}

}  // namespace tovanta
