// The worker: converts the job's files, one after another or several at once.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/av_util.h"
#include "engine/file_conversion.h"
#include "engine/job_record.h"
#include "engine/output/output_name.h"

namespace tovanta {

namespace {

void FailForWantOfMemory(ConversionJob* job, int i) {
  job->m_byFileStatus[i] = kStatusFailed;
  job->m_outputFiles[i].clear();
  job->m_failReasons[i] = kOutOfMemory;  // short enough to need no allocation
  if (static_cast<size_t>(i) < job->m_failCodes.size()) job->m_failCodes[i] = AVERROR(ENOMEM);
}

// Converts file i; everything made for it is released (its preview shut down too)
// before this returns.
void ConvertOneFile(ConversionJob* job, int i, StaleTemporaryCleanup* cleanup) {
  job->m_failReasons[i].clear();
  if (static_cast<size_t>(i) < job->m_failCodes.size()) job->m_failCodes[i] = 0;
  try {
    // Whatever was made for the file is released before a failure is recorded here.
    FileConversion file(*job, i, cleanup);
    if (file.SetUp()) file.Convert();
  } catch (const std::bad_alloc&) {
    FailForWantOfMemory(job, i);
  } catch (const std::system_error&) {  // a thread that could not start
    FailForWantOfMemory(job, i);
  }
  job->SetFileProgress(i, 100);
}

// Several files at once: each file thread takes the next file of the list (so files
// start in list order) until the list ends or a stop arrives. m_nCurrentFile stays the
// first unfinished file: it moves only past files that have ended.
void ConvertSeveral(ConversionJob* job, int count, int threads, StaleTemporaryCleanup* cleanup) {
  std::mutex mutex;
  int next = 0;             // the next file to start
  int firstUnfinished = 0;  // what m_nCurrentFile shows
  std::vector<bool> ended(static_cast<size_t>(count), false);

  auto work = [&] {
    for (;;) {
      int i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // After a stop no file starts; those under way finish their outputs.
        if (next >= count || job->m_bStop.load(std::memory_order_relaxed)) return;
        i = next++;
      }
      ConvertOneFile(job, i, cleanup);
      std::lock_guard<std::mutex> lock(mutex);
      ended[static_cast<size_t>(i)] = true;
      int first = firstUnfinished;
      while (first < count && ended[static_cast<size_t>(first)]) ++first;
      if (first != firstUnfinished) {
        // The lock orders the other threads' status writes before this store, and the
        // release store publishes them with the index.
        firstUnfinished = first;
        job->m_nCurrentFile.store(first, std::memory_order_release);
      }
      // The percentage shown is the first unfinished file's (a later file's end may
      // have written its own 100 there).
      if (first < count) job->m_nFileProgress.store(job->FileProgress(first), std::memory_order_relaxed);
    }
  };

  std::vector<std::thread> pool;
  try {
    pool.reserve(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // Threads that cannot be had: those that started do the work; with none, this one.
    if (pool.empty()) work();
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

void ConvertThreadProc(ConversionJob* job) {
  const int count = std::clamp(job->m_nFileCount, 0, kMaxFiles);
  for (int i = 0; i < count; ++i) {
    job->m_byFileStatus[i] = kStatusPending;
    job->SetFileProgress(i, -1);
  }
  // A record whose path lists are short gets empty paths, which fail to open.
  if (static_cast<int>(job->m_inputFiles.size()) < count) job->m_inputFiles.resize(count);
  if (static_cast<int>(job->m_outputFiles.size()) < count) job->m_outputFiles.resize(count);
  if (static_cast<int>(job->m_failReasons.size()) < count) job->m_failReasons.resize(count);
  if (static_cast<int>(job->m_failCodes.size()) < count) job->m_failCodes.resize(count);
  job->m_nCurrentFile.store(0, std::memory_order_release);
  if (count <= 0) return;

  // Each output folder is cleared of dead processes' temporaries once in the job.
  StaleTemporaryCleanup cleanup;
  const int threads = std::clamp(job->m_nParallelFiles, 1, count);
  if (threads > 1) {
    job->m_nFileProgress.store(-1, std::memory_order_relaxed);
    ConvertSeveral(job, count, threads, &cleanup);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (job->m_bStop.load(std::memory_order_relaxed)) return;  // after a stop no file starts
    job->m_nFileProgress.store(-1, std::memory_order_relaxed);
    ConvertOneFile(job, i, &cleanup);
    // The status is final before the index publishes it.
    job->m_nCurrentFile.store(i + 1, std::memory_order_release);
  }
}

}  // namespace tovanta
