// Probes media files on background threads, several at once, and hands each result
// back on the owner's thread in the order the files were queued. A queued folder stands
// for the media files under it (ScanMediaFolder, on the same threads), handed back in
// its place in name order. The background threads only call the probe function; they
// never touch the shared job record.
#pragma once

#include <QObject>
#include <QStringList>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_record.h"
#include "profiles/folder_scan.h"

namespace tovanta::ui {

class ProbeQueue : public QObject {
 public:
  using ProbeFunction = std::function<ProbeResult(const std::string& path)>;
  // One probed file: its path, what the probe found, and whether it ends its batch. A
  // file found in a queued folder has the folder it lies in below that one ("x/y"; ""
  // at its top); a queued folder without media files comes back once, as itself, with
  // emptyFolder set.
  struct Probed {
    QString path;
    ProbeResult result;
    bool lastOfBatch = false;
    QString subfolder = {};
    bool emptyFolder = false;
  };
  using Receiver = std::function<void(const Probed&)>;

  // 'receive' runs on the owner's thread for each file, in queue order; 'idle' runs
  // there when the last queued file has been handed over.
  ProbeQueue(int threads, Receiver receive, std::function<void()> idle, ProbeFunction probe = ProbeMediaPath,
             QObject* parent = nullptr);
  // Cancels and joins the threads.
  ~ProbeQueue() override;

  // Queues one batch behind those already queued.
  void Add(const QStringList& paths);
  // Files queued and not yet handed over.
  bool IsBusy() const;
  // Drops the files not yet probed and waits for the threads (a probe under way runs to
  // its end, a folder's scan probes nothing more); nothing of them is handed over. The
  // queue takes new batches afterwards.
  void Cancel();

 private:
  struct Item {
    QString path;
    std::string localPath;
    bool lastOfBatch = false;
    bool done = false;
    ProbeResult result;
    bool folder = false;
    std::vector<FoundFile> found = {};  // a folder's media files
    size_t nextFound = 0;          // the next of them to hand over
  };
  void Work();
  // The next file to hand over, taken from the queue; the lock is held and the next item
  // is done.
  Probed TakeNext();
  // Cancel has been asked for.
  bool Stopping() const;
  void Deliver();

  const int m_threadCount;
  Receiver m_receive;
  std::function<void()> m_idle;
  ProbeFunction m_probe;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<Item> m_items;   // the queue; cleared each time it has all been handed over
  size_t m_nextToProbe = 0;
  size_t m_nextToDeliver = 0;
  bool m_stop = false;
  bool m_deliveryPosted = false;  // a hand-over call is on its way to the owner's thread
  bool m_delivering = false;   // a receiver may run a nested event loop (a message box)
  std::vector<std::thread> m_threads;
};

}  // namespace tovanta::ui
