#include "engine/input/decoded_queue.h"

#include <algorithm>

namespace tovanta {

bool DecodedQueue::Push(Item item) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (item.kind != Kind::kEnd) {
    const int limit = item.kind == Kind::kVideo ? m_videoLimit : m_audioLimit;
    m_changed.wait(lock, [&] { return m_closed || CountOf(item.kind) < limit; });
    if (m_closed) return false;
    ++CountOf(item.kind);
  } else if (m_closed) {
    return false;
  }
  // Only an empty queue can have the conversion thread waiting.
  const bool wasEmpty = m_items.empty();
  m_items.push_back(std::move(item));
  lock.unlock();
  if (wasEmpty) m_changed.notify_all();
  return true;
}

bool DecodedQueue::Pop(Item* item) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_closed || !m_items.empty(); });
  if (m_closed) return false;
  *item = std::move(m_items.front());
  m_items.pop_front();
  // A reader waiting at a full bound resumes once half of it is free, so that it decodes
  // a run of frames per wake-up instead of one (600 s of sound into WMA on two cores:
  // one wake-up per frame cost a tenth of the time).
  bool resume = false;
  if (item->kind != Kind::kEnd) {
    const int limit = item->kind == Kind::kVideo ? m_videoLimit : m_audioLimit;
    resume = --CountOf(item->kind) == limit - std::max(1, limit / 2);
  }
  lock.unlock();
  if (resume) m_changed.notify_all();
  return true;
}

void DecodedQueue::Close() noexcept {
  {
    // Cleared in place: a new queue to swap with would need memory, and Close is what a
    // thread that ran out of it calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    m_items.clear();
    m_videoCount = m_audioCount = 0;
  }
  m_changed.notify_all();
}

}  // namespace tovanta
