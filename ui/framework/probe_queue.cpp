#include "ui/framework/probe_queue.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include "ui/framework/local_names.h"

namespace tovanta::ui {

ProbeQueue::ProbeQueue(int threads, Receiver receive, std::function<void()> idle, ProbeFunction probe,
                       QObject* parent)
    : QObject(parent),
      m_threadCount(std::max(1, threads)),
      m_receive(std::move(receive)),
      m_idle(std::move(idle)),
      m_probe(std::move(probe)) {}

ProbeQueue::~ProbeQueue() { Cancel(); }

void ProbeQueue::Add(const QStringList& paths) {
  if (paths.isEmpty()) return;
  {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < paths.size(); ++i)
      m_items.push_back({paths[i], LocalPath(paths[i]), i == paths.size() - 1, false, {}});
    // The threads start with the first batch and wait for work between batches.
    while (static_cast<int>(m_threads.size()) < m_threadCount) m_threads.emplace_back([this] { Work(); });
  }
  m_wake.notify_all();
}

bool ProbeQueue::IsBusy() const {
  std::lock_guard lock(m_mutex);
  return !m_stop && m_nextToDeliver < m_items.size();
}

void ProbeQueue::Cancel() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
  // Empty again: later batches start afresh.
  std::lock_guard lock(m_mutex);
  m_items.clear();
  m_nextToProbe = m_nextToDeliver = 0;
  m_stop = false;
}

void ProbeQueue::Work() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_stop || m_nextToProbe < m_items.size(); });
    if (m_stop) return;
    const size_t at = m_nextToProbe++;
    const std::string path = m_items[at].localPath;
    lock.unlock();
    const bool folder = IsFolder(path);
    ProbeResult result;
    std::vector<FoundFile> found;
    if (folder) {
      // After a Cancel the scan probes nothing more, so it ends soon.
      found = ScanMediaFolder(path, m_threadCount, [this](const std::string& file) {
        return Stopping() ? ProbeResult{} : m_probe(file);
      });
    } else {
      result = m_probe(path);
    }
    lock.lock();
    Item& item = m_items[at];
    item.result = std::move(result);
    item.folder = folder;
    item.found = std::move(found);
    item.done = true;
    // Handed over on the owner's thread, one call waiting at a time; a call still waiting
    // when the queue is destroyed is dropped with it.
    if (!m_deliveryPosted) {
      m_deliveryPosted = true;
      QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    }
  }
}

void ProbeQueue::Deliver() {
  {
    std::lock_guard lock(m_mutex);
    m_deliveryPosted = false;
  }
  if (m_delivering) return;  // the running hand-over picks this file up too
  m_delivering = true;
  // A few files per turn of the event loop, so the window repaints and takes input
  // while a folder of files comes in.
  constexpr int kPerTurn = 4;
  for (int handed = 0;; ++handed) {
    Probed probed;
    {
      std::lock_guard lock(m_mutex);
      if (m_stop || m_nextToDeliver >= m_items.size() || !m_items[m_nextToDeliver].done) break;
      if (handed == kPerTurn) {
        // The rest after the loop's timers and input have had their turn.
        QTimer::singleShot(0, this, [this] { Deliver(); });
        break;
      }
      probed = TakeNext();
    }
    m_receive(probed);
  }
  bool idle = false;
  {
    std::lock_guard lock(m_mutex);
    if (!m_stop && !m_items.empty() && m_nextToDeliver == m_items.size()) {
      m_items.clear();
      m_nextToProbe = m_nextToDeliver = 0;
      idle = true;
    }
  }
  m_delivering = false;
  if (idle && m_idle) m_idle();
}

ProbeQueue::Probed ProbeQueue::TakeNext() {
  Item& item = m_items[m_nextToDeliver];
  if (!item.folder) {
    ++m_nextToDeliver;
    return {item.path, std::move(item.result), item.lastOfBatch};
  }
  if (item.found.empty()) {
    ++m_nextToDeliver;
    return {item.path, ProbeResult{}, item.lastOfBatch, QString(), true};
  }
  FoundFile& file = item.found[item.nextFound++];
  const bool lastFound = item.nextFound == item.found.size();
  Probed probed{DecodeLocalName(QByteArray::fromStdString(file.path)), std::move(file.probe),
                item.lastOfBatch && lastFound, DecodeLocalName(QByteArray::fromStdString(file.subfolder))};
  if (lastFound) {
    ++m_nextToDeliver;
    std::vector<FoundFile>().swap(item.found);
  }
  return probed;
}

bool ProbeQueue::Stopping() const {
  std::lock_guard lock(m_mutex);
  return m_stop;
}

}  // namespace tovanta::ui
