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
#include "engine/timeline.h"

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
  // The file's end, in its own slot as soon as its status is final (whatever the files
  // before it are doing): stopped is a file a stop ended before its range was covered.
  FileProgressSlot slot = job->FileSlot(i);
  slot.state = job->m_byFileStatus[i] == kStatusConverted ? FileState::kConverted
               : job->m_byFileStatus[i] == kStatusFailed  ? FileState::kFailed
                                                          : FileState::kStopped;
  slot.percent = 100;
  job->SetFileSlot(i, slot);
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
        job->SetCurrentFile(first);
      }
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
  job->ResetFileSlots(count);
  for (int i = 0; i < count; ++i) {
    job->m_byFileStatus[i] = kStatusPending;
    // What each file will convert, as far as the list tells before it starts.
    FileProgressSlot slot;
    slot.secondsTotal = Timeline::RangeSeconds(job->m_dStartTime[i], job->m_dEndTime[i], job->m_dSpan[i],
                                               job->m_dListedDuration[i]);
    job->SetFileSlot(i, slot);
  }
  // A record whose path lists are short gets empty paths, which fail to open.
  if (static_cast<int>(job->m_inputFiles.size()) < count) job->m_inputFiles.resize(count);
  if (static_cast<int>(job->m_outputFiles.size()) < count) job->m_outputFiles.resize(count);
  if (static_cast<int>(job->m_failReasons.size()) < count) job->m_failReasons.resize(count);
  if (static_cast<int>(job->m_failCodes.size()) < count) job->m_failCodes.resize(count);
  job->m_skipped.assign(static_cast<size_t>(std::max(count, 0)), 0);
  job->m_notes.assign(static_cast<size_t>(std::max(count, 0)), std::string());
  job->SetCurrentFile(0);
  if (count <= 0) return;
  // Each output's name is set now, in list order, whichever file ends first.
  job->m_reservedNames.ReserveInOrder(
      std::vector<std::string>(job->m_outputFiles.begin(), job->m_outputFiles.begin() + count));

  // Each output folder is cleared of dead processes' temporaries once in the job.
  StaleTemporaryCleanup cleanup;
  const int threads = std::clamp(job->m_nParallelFiles, 1, count);
  if (threads > 1) {
    ConvertSeveral(job, count, threads, &cleanup);
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (job->m_bStop.load(std::memory_order_relaxed)) return;  // after a stop no file starts
    ConvertOneFile(job, i, &cleanup);
    // The status is final before the index publishes it.
    job->SetCurrentFile(i + 1);
  }
}

}  // namespace tovanta
