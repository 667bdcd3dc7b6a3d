// Several filter graphs of one plan, each on a thread of its own, for pictures that are
// filtered one at a time (no deinterlacer looking at the neighbours): each graph takes
// whole pictures, so a large picture's scaling never waits on the slowest of many slices,
// and the pictures come back in the order they were sent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/video_filter.h"

namespace tovanta {

class ParallelVideoFilter {
 public:
  ParallelVideoFilter() = default;
  ~ParallelVideoFilter();
  ParallelVideoFilter(const ParallelVideoFilter&) = delete;
  ParallelVideoFilter& operator=(const ParallelVideoFilter&) = delete;

  // Starts instances graphs of the plan (each on one thread: plan.threads is ignored).
  // Returns 0, or a negative error code when a thread cannot start.
  int Start(const PicturePlan& plan, int instances);
  int Instances() const { return static_cast<int>(m_threads.size()); }

  // Hands over a decoded picture (a new reference is taken; pts in microseconds) that is
  // to become the output picture with timestamp outPts. Waits while as many pictures as
  // allowed are under way. Returns 0 or a negative error code.
  int Send(const AVFrame* frame, int64_t ptsMicroseconds, int64_t outPts);
  // The next filtered picture in the order sent: 0 (out filled), AVERROR(EAGAIN) (none
  // ready, or with wait true: nothing under way) or the graph's error, with the step
  // and the library's words in FailedStep()/FailedLibraryMessage().
  int Receive(AVFrame* out, bool wait);
  const std::string& FailedStep() const { return m_failedStep; }
  const std::string& FailedLibraryMessage() const { return m_failedLibrary; }

 private:
  struct Job {
    FramePtr in;
    int64_t pts = 0;
    int64_t outPts = 0;
    FramePtr out;
    bool taken = false;  // a worker is filtering it
    bool done = false;
    int error = 0;        // AVERROR(EAGAIN): the graph gave no picture for it
    std::string step;     // what failed
    std::string library;  // the library's words on it
  };

  void Run();
  void Filter(VideoFilter& filter, Job& job);

  PicturePlan m_plan;
  int m_limit = 2;  // pictures under way at most
  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_work;  // a job queued, or stopping
  std::condition_variable m_done;  // a job finished
  std::deque<std::unique_ptr<Job>> m_jobs;  // in the order sent
  bool m_stop = false;
  std::string m_failedStep, m_failedLibrary;
};

}  // namespace tovanta
