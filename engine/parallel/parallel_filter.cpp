#include "engine/parallel/parallel_filter.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>

#include "engine/av_util.h"

namespace tovanta {

ParallelVideoFilter::~ParallelVideoFilter() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_threads) t.join();
}

int ParallelVideoFilter::Start(const PicturePlan& plan, int instances) {
  m_plan = plan;
  m_plan.threads = 1;
  // One picture more than graphs keeps every graph busy while the caller encodes; each
  // picture under way holds a decoded picture the decoder cannot reuse meanwhile.
  m_limit = instances + 1;
  try {
    for (int i = 0; i < instances; ++i) m_threads.emplace_back([this] { Run(); });
  } catch (const std::exception&) {  // a thread, or the memory to start one, could not be had
    return AVERROR(EAGAIN);
  }
  return 0;
}

int ParallelVideoFilter::Send(const AVFrame* frame, int64_t ptsMicroseconds, int64_t outPts) {
  auto job = std::make_unique<Job>();
  job->in.reset(av_frame_alloc());
  job->out.reset(av_frame_alloc());
  if (!job->in || !job->out) return AVERROR(ENOMEM);
  const int ret = av_frame_ref(job->in.get(), frame);
  if (ret < 0) return ret;
  job->pts = ptsMicroseconds;
  job->outPts = outPts;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The front job may be finished and waiting for the caller: then it is the caller's
    // turn, and a full queue is reported by Receive, not waited for here.
    m_done.wait(lock, [&] { return static_cast<int>(m_jobs.size()) < m_limit || m_jobs.front()->done; });
    if (static_cast<int>(m_jobs.size()) >= m_limit) return AVERROR(EAGAIN);
    m_jobs.push_back(std::move(job));
  }
  m_work.notify_one();
  return 0;
}

int ParallelVideoFilter::Receive(AVFrame* out, bool wait) {
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (wait) m_done.wait(lock, [&] { return m_jobs.empty() || m_jobs.front()->done; });
      if (m_jobs.empty() || !m_jobs.front()->done) return AVERROR(EAGAIN);
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    m_done.notify_all();  // room for the next Send
    if (job->error == AVERROR(EAGAIN)) continue;  // the graph held the picture back
    if (job->error < 0) {
      m_failedStep = job->step;
      m_failedLibrary = job->library;
      return job->error;
    }
    av_frame_move_ref(out, job->out.get());
    out->pts = job->outPts;
    return 0;
  }
}

void ParallelVideoFilter::Run() {
  VideoFilter filter;
  filter.SetPlan(m_plan);
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    Job* job = nullptr;
    m_work.wait(lock, [&] {
      if (m_stop) return true;
      for (auto& j : m_jobs)
        if (!j->taken) {
          job = j.get();
          return true;
        }
      return false;
    });
    if (m_stop) return;
    job->taken = true;
    lock.unlock();
    try {
      Filter(filter, *job);
    } catch (const std::bad_alloc&) {
      // Nothing may leave a thread of its own: the picture fails for want of memory.
      job->error = AVERROR(ENOMEM);
    }
    lock.lock();
    job->done = true;
    m_done.notify_all();
  }
}

void ParallelVideoFilter::Filter(VideoFilter& filter, Job& job) {
  if (!filter.Matches(job.in.get())) {
    filter.Reset();
    job.error = filter.Prepare(job.in.get());
    if (job.error < 0) {
      job.step = "making the picture filter (" + filter.Description() + ")";
      job.library = TakeLibraryMessage();
      return;
    }
  }
  job.error = filter.Push(job.in.get(), job.pts);
  job.in.reset();
  if (job.error >= 0) job.error = filter.Pull(job.out.get());
  if (job.error < 0 && job.error != AVERROR(EAGAIN)) {
    job.step = "filtering the picture";
    job.library = TakeLibraryMessage();
  }
}

}  // namespace tovanta
