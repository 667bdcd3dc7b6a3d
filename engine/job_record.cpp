/*
 * Runs a conversion job's worker thread and keeps the progress record that other threads read
 * while it works. Each file has a slot guarded by m_slotMutex. Changing a slot through
 * SetFileSlot, or moving the current index through SetCurrentFile, also refreshes the single
 * figure m_nFileProgress under that same lock. TakeProgressSnapshot copies the slots and adds them
 * up. The worker's end is announced through m_bWorkerRunning, m_WorkerMutex and m_WorkerEnded, and
 * the thread must still be joined before another starts or the job is destroyed.
 */
#include "engine/job_record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace tovanta {

// The job record stores libavcodec's own enumerators; make sure ours are the same.
static_assert(codec::kMPEG1VIDEO == AV_CODEC_ID_MPEG1VIDEO && codec::kMPEG2VIDEO == AV_CODEC_ID_MPEG2VIDEO &&
              codec::kH263 == AV_CODEC_ID_H263 && codec::kRV20 == AV_CODEC_ID_RV20 &&
              codec::kMJPEG == AV_CODEC_ID_MJPEG && codec::kMPEG4 == AV_CODEC_ID_MPEG4 &&
              codec::kMSMPEG4V3 == AV_CODEC_ID_MSMPEG4V3 && codec::kWMV1 == AV_CODEC_ID_WMV1 &&
              codec::kWMV2 == AV_CODEC_ID_WMV2 && codec::kFLV1 == AV_CODEC_ID_FLV1 &&
              codec::kDVVIDEO == AV_CODEC_ID_DVVIDEO && codec::kH264 == AV_CODEC_ID_H264);
static_assert(codec::kPCM_S16LE == AV_CODEC_ID_PCM_S16LE && codec::kAMR_NB == AV_CODEC_ID_AMR_NB &&
              codec::kMP2 == AV_CODEC_ID_MP2 && codec::kMP3 == AV_CODEC_ID_MP3 &&
              codec::kAAC == AV_CODEC_ID_AAC && codec::kAC3 == AV_CODEC_ID_AC3 &&
              codec::kWMAV1 == AV_CODEC_ID_WMAV1 && codec::kWMAV2 == AV_CODEC_ID_WMAV2);

ConversionJob* g_processJob = nullptr;

// The job is built on the first call, and g_processJob stays null until then.
ConversionJob& TheProcessJob() {
  static ConversionJob instance;
  g_processJob = &instance;
  return instance;
}

ConversionJob::ConversionJob() : m_slots(new FileProgressSlot[kMaxFiles]) {
  std::memset(m_byFileStatus, kStatusPending, sizeof m_byFileStatus);
  std::memset(m_dStartTime, 0, sizeof m_dStartTime);
  std::memset(m_dEndTime, 0, sizeof m_dEndTime);
  std::memset(m_dSpan, 0, sizeof m_dSpan);
  for (double& d : m_dListedDuration) d = -1.0;
}

ConversionJob::~ConversionJob() { WaitForWorker(); }

void ConversionJob::StartWorker() {
  // Joins an earlier worker first: assigning to a std::thread that is still joinable ends the
  // program.
  WaitForWorker();
  // Set before the thread exists, so a wait begun right after the start cannot take the job for
  // ended, and the worker's own clearing comes later.
  m_bWorkerRunning.store(true, std::memory_order_release);
  try {
    m_Worker = std::thread([this] {
      ConvertThreadProc(this);
      {
        // Cleared under the mutex so that WaitForWorkerFor cannot miss the notification between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(m_WorkerMutex);
        m_bWorkerRunning.store(false, std::memory_order_release);
      }
      m_WorkerEnded.notify_all();
    });
  } catch (const std::exception&) {
    // No thread could be had, nor the memory to start one: every file of the job has
    // failed for want of memory, and the job is over.
    const int count = std::clamp(m_nFileCount, 0, kMaxFiles);
    for (int i = 0; i < count; ++i) {
      m_byFileStatus[i] = kStatusFailed;
      // Starts from a copy of the slot, so its other fields, such as secondsTotal, survive.
      FileProgressSlot failed = FileSlot(i);
      failed.state = FileState::kFailed;
      failed.percent = 100;
      SetFileSlot(i, failed);
      if (i < static_cast<int>(m_failReasons.size())) m_failReasons[i] = kOutOfMemory;
      if (i < static_cast<int>(m_failCodes.size())) m_failCodes[i] = -ENOMEM;  // AVERROR(ENOMEM)
      if (i < static_cast<int>(m_outputFiles.size())) m_outputFiles[i].clear();
    }
    // One past the last file: with 3 files the index becomes 3, which
    // ShowCurrentFileProgressLocked ignores.
    m_nCurrentFile.store(count, std::memory_order_release);
    m_nPreviewFile.store(count, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(m_WorkerMutex);
      m_bWorkerRunning.store(false, std::memory_order_release);
    }
    m_WorkerEnded.notify_all();
  }
}

// Polls the flag every 2 ms, testing it before the deadline, so a timeout of 0 still returns true
// when the preview is already closed.
bool ConversionJob::WaitForPreviewClosed(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (m_bPreviewShowing.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// True once the worker has cleared its flag, false on timeout. It does not join the thread;
// WaitForWorker does.
bool ConversionJob::WaitForWorkerFor(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_WorkerMutex);
  return m_WorkerEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this] { return !m_bWorkerRunning.load(std::memory_order_acquire); });
}

int32_t ConversionJob::FileProgress(int i) const { return FileSlot(i).percent; }

// Changes the slot alone; unlike SetFileSlot it leaves m_nFileProgress as it was.
void ConversionJob::SetFileProgress(int i, int32_t percent) {
  if (i < 0 || i >= kMaxFiles) return;
  std::lock_guard<std::mutex> lock(m_slotMutex);
  m_slots[i].percent = percent;
}

void ConversionJob::SetFileSlot(int i, const FileProgressSlot& slot) {
  if (i < 0 || i >= kMaxFiles) return;
  std::lock_guard<std::mutex> lock(m_slotMutex);
  m_slots[i] = slot;
  if (i == m_nCurrentFile.load(std::memory_order_relaxed)) ShowCurrentFileProgressLocked();
}

// Index and shown percentage change under one lock, so a SetFileSlot on another thread cannot slip
// in between them.
void ConversionJob::SetCurrentFile(int first) {
  std::lock_guard<std::mutex> lock(m_slotMutex);
  m_nCurrentFile.store(first, std::memory_order_release);
  ShowCurrentFileProgressLocked();
}

// The caller holds m_slotMutex, so this reads m_slots directly; calling FileSlot here would lock
// the mutex twice.
void ConversionJob::ShowCurrentFileProgressLocked() {
  // An ended file's slot says 100 whatever became of it; m_nFileProgress keeps what its
  // conversion reached (100 only after a clean trailer), until the index moves on. After
  // a stop no further file starts: the last one's stays.
  const int current = m_nCurrentFile.load(std::memory_order_relaxed);
  if (current < 0 || current >= std::clamp(m_nFileCount, 0, kMaxFiles)) return;
  const FileState state = m_slots[current].state;
  if (FileEnded(state) || (state == FileState::kWaiting && m_bStop.load(std::memory_order_relaxed))) return;
  m_nFileProgress.store(m_slots[current].percent, std::memory_order_relaxed);
}

FileProgressSlot ConversionJob::FileSlot(int i) const {
  if (i < 0 || i >= kMaxFiles) return {};
  std::lock_guard<std::mutex> lock(m_slotMutex);
  return m_slots[i];
}

void ConversionJob::ResetFileSlots(int count) {
  count = std::clamp(count, 0, kMaxFiles);
  std::lock_guard<std::mutex> lock(m_slotMutex);
  for (int i = 0; i < count; ++i) m_slots[i] = FileProgressSlot{};
}

ProgressSnapshot ConversionJob::TakeProgressSnapshot() const {
  ProgressSnapshot snap;
  snap.fileCount = std::clamp(m_nFileCount, 0, kMaxFiles);
  {
    // Only the copying is done under the lock; the sums below work on the copy and do not hold up
    // the writers.
    std::lock_guard<std::mutex> lock(m_slotMutex);
    snap.files.assign(m_slots.get(), m_slots.get() + snap.fileCount);
  }
  for (const FileProgressSlot& f : snap.files) {
    switch (f.state) {
      case FileState::kConverted: ++snap.converted; break;
      case FileState::kFailed: ++snap.failed; break;
      case FileState::kStopped: ++snap.stopped; break;
      case FileState::kSettingUp:
      case FileState::kConverting: ++snap.running; break;
      case FileState::kWaiting: break;
    }
    if (FileEnded(f.state)) ++snap.ended;
    snap.secondsTotal += f.secondsTotal;
    // An ended file counts in full unless it was stopped: one of 60 seconds that reached 12 adds
    // 60 if it failed, but 12 if stopped.
    snap.secondsDone += FileEnded(f.state) && f.state != FileState::kStopped ? f.secondsTotal : f.secondsDone;
  }
  return snap;
}

// Does nothing when no thread was started or it is already joined, so repeated calls are fine. The
// worker must not call it, since a thread cannot join itself.
void ConversionJob::WaitForWorker() {
  if (m_Worker.joinable()) m_Worker.join();
}

}  // namespace tovanta
