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
#include "engine/output/finished_output.h"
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

// The end of file i, in its own slot as soon as its status is final (whatever the files
// before it are doing): stopped is a file a stop ended before its range was covered.
void EndFileSlot(ConversionJob* job, int i) {
  // A converted file keeps its output's name; a file without an output passes its
  // reserved name on to the files after it, as one after another would.
  // Where memory runs short for that, the names stay as they were reserved.
  try {
    if (job->m_byFileStatus[i] == kStatusConverted)
      job->m_reservedNames.Keep(static_cast<size_t>(i), job->m_outputFiles[i]);
    else
      job->m_reservedNames.Release(static_cast<size_t>(i));
  } catch (const std::bad_alloc&) {
  }
  FileProgressSlot slot = job->FileSlot(i);
  slot.state = job->m_byFileStatus[i] == kStatusConverted ? FileState::kConverted
               : job->m_byFileStatus[i] == kStatusFailed  ? FileState::kFailed
                                                          : FileState::kStopped;
  slot.skipped = static_cast<size_t>(i) < job->m_skipped.size() && job->m_skipped[static_cast<size_t>(i)] != 0;
  slot.percent = 100;
  job->SetFileSlot(i, slot);
}

// Converts file i; everything made for it but its written output (still to be read back
// and named) is released (its preview shut down too) before this returns. Without an
// output to finish the file has ended.
std::unique_ptr<FinishedOutput> ConvertOneFile(ConversionJob* job, int i, StaleTemporaryCleanup* cleanup) {
  job->m_failReasons[i].clear();
  if (static_cast<size_t>(i) < job->m_failCodes.size()) job->m_failCodes[i] = 0;
  std::unique_ptr<FinishedOutput> finished;
  try {
    // Whatever was made for the file is released before a failure is recorded here.
    FileConversion file(*job, i, cleanup);
    if (file.SetUp()) file.Convert();
    finished = file.TakeFinishedOutput();
  } catch (const std::bad_alloc&) {
    finished.reset();
    FailForWantOfMemory(job, i);
  } catch (const std::system_error&) {  // a thread that could not start
    finished.reset();
    FailForWantOfMemory(job, i);
  }
  if (!finished) EndFileSlot(job, i);
  return finished;
}

// Reads file i's written output back and names it; then the file has ended.
void FinishOneFile(ConversionJob* job, int i, std::unique_ptr<FinishedOutput> finished) {
  try {
    finished->Run();
    finished.reset();
  } catch (const std::bad_alloc&) {
    finished.reset();
    FailForWantOfMemory(job, i);
  } catch (const std::system_error&) {
    finished.reset();
    FailForWantOfMemory(job, i);
  }
  EndFileSlot(job, i);
}

// Each file thread takes the next file of the list (so files start in list order) until
// the list ends or a stop arrives; one thread converts them one after another. A file's
// output is read back and named on a thread of its own while the file thread converts
// its next file (one such at a time per file thread: the one before ends first), so the
// check costs little of the job's time. m_nCurrentFile stays the first unfinished file:
// it moves only past files that have ended, their outputs named. m_nPreviewFile, the
// first file still converting, moves past a file as soon as its conversion has ended.
void ConvertFiles(ConversionJob* job, int count, int threads, StaleTemporaryCleanup* cleanup) {
  // The files of the list marked in any order, and the first one not marked yet.
  struct Front {
    std::vector<bool> marked;
    int first = 0;
    // Marks file i; true when the first unmarked file moved.
    bool Mark(int i) {
      marked[static_cast<size_t>(i)] = true;
      const int before = first;
      while (first < static_cast<int>(marked.size()) && marked[static_cast<size_t>(first)]) ++first;
      return first != before;
    }
  };
  std::mutex mutex;
  int next = 0;  // the next file to start
  Front unfinished{std::vector<bool>(static_cast<size_t>(count), false)};  // what m_nCurrentFile shows
  Front converting{std::vector<bool>(static_cast<size_t>(count), false)};  // what m_nPreviewFile shows

  auto conversionEnded = [&](int i) {
    std::lock_guard<std::mutex> lock(mutex);
    if (converting.Mark(i)) job->m_nPreviewFile.store(converting.first, std::memory_order_release);
  };

  auto fileEnded = [&](int i) {
    std::lock_guard<std::mutex> lock(mutex);
    // The lock orders the other threads' status writes before this store, and the
    // release store publishes them with the index.
    if (unfinished.Mark(i)) job->SetCurrentFile(unfinished.first);
  };

  auto work = [&] {
    std::thread finisher;  // finishing this thread's previous file
    for (;;) {
      int i;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // After a stop no file starts; those under way finish their outputs.
        if (next >= count || job->m_bStop.load(std::memory_order_relaxed)) break;
        i = next++;
      }
      std::unique_ptr<FinishedOutput> finished = ConvertOneFile(job, i, cleanup);
      conversionEnded(i);
      if (finisher.joinable()) finisher.join();
      if (!finished) {
        fileEnded(i);
        continue;
      }
      if (finished->ReadsBack()) {
        FinishedOutput* output = finished.get();
        try {
          finisher = std::thread([&, i, output] {
            FinishOneFile(job, i, std::unique_ptr<FinishedOutput>(output));
            fileEnded(i);
          });
          (void)finished.release();  // the thread owns it now
          continue;
        } catch (const std::exception&) {
          // No thread for it: this one finishes the output before its next file.
        }
      }
      FinishOneFile(job, i, std::move(finished));
      fileEnded(i);
    }
    if (finisher.joinable()) finisher.join();
  };

  if (threads <= 1) {
    work();
    return;
  }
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
  job->m_nPreviewFile.store(0, std::memory_order_release);
  if (count <= 0) return;
  // Each output's name is set now, in list order, whichever file ends first.
  job->m_reservedNames.ReserveInOrder(
      std::vector<std::string>(job->m_outputFiles.begin(), job->m_outputFiles.begin() + count));

  // Each output folder is cleared of dead processes' temporaries once in the job.
  StaleTemporaryCleanup cleanup;
  try {
    ConvertFiles(job, count, std::clamp(job->m_nParallelFiles, 1, count), &cleanup);
  } catch (const std::bad_alloc&) {
    // No memory even for the job's own record of its files (before any started).
    for (int i = 0; i < count; ++i) {
      FailForWantOfMemory(job, i);
      EndFileSlot(job, i);
    }
    job->SetCurrentFile(count);
    job->m_nPreviewFile.store(count, std::memory_order_release);
  }
}

}  // namespace tovanta
