#pragma once
// The worker threads of one viewer's loaders: a lane for series loads (and the reading
// of received objects) and a smaller lane, at a lower scheduling priority, for
// thumbnails. Thumbnails wait while a series load started before them has not shown its
// first image, so the image the user asked for never queues behind the column.
//
// The pool owns its threads and joins them when destroyed. Jobs own (shared) what they
// touch, so a job that is still running when its viewer lets go of its studies works on
// living memory; CancelAndWait asks every job to stop at its next step and waits only
// while one still runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk {

class LoaderPool;

// What a running job sees of the pool: whether it should stop, and (series loads) the
// moment its first image is displayable.
class LoaderJob {
 public:
  LoaderJob(LoaderPool& pool, uint64_t generation, bool gatesThumbnails);
  ~LoaderJob();  // a gate still held is given back
  LoaderJob(const LoaderJob&) = delete;
  LoaderJob& operator=(const LoaderJob&) = delete;

  bool Cancelled() const;
  // Lets the thumbnails waiting on this job run; once, later calls do nothing.
  void FirstImageShown();

 private:
  LoaderPool& pool_;
  uint64_t generation_;
  bool gate_;
};

class LoaderPool {
 public:
  using Job = std::function<void(LoaderJob&)>;

  // Default sizes: series lane from the machine's cores (2 to 4), two thumbnail workers.
  LoaderPool();
  LoaderPool(int seriesWorkers, int thumbnailWorkers);
  ~LoaderPool();
  LoaderPool(const LoaderPool&) = delete;
  LoaderPool& operator=(const LoaderPool&) = delete;

  // A series load: runs before any thumbnail queued or started after it has begun.
  void StartSeries(Job job);
  // Reading work that holds no thumbnail back (received objects).
  void StartBackground(Job job);
  void StartThumbnail(Job job);

  // Every queued job is dropped and every running one asked to stop; waits while any
  // still runs, at most `bound`. True when none runs any more.
  bool CancelAndWait(std::chrono::milliseconds bound);
  // Waits (at most `bound`) until nothing is queued or running; true when idle.
  bool WaitIdle(std::chrono::milliseconds bound);

  // The most thumbnail jobs that ran at one moment since the pool was made.
  int PeakThumbnailsRunning() const { return peakThumbnails_.load(std::memory_order_relaxed); }
  int ThumbnailWorkers() const { return thumbnailWorkers_; }

 private:
  friend class LoaderJob;
  struct Queued {
    Job job;
    uint64_t generation;
    bool gate;
  };

  void Enqueue(std::deque<Queued>& queue, Job job, bool gate);
  void SeriesWorker();
  void ThumbnailWorker();
  void Run(Queued& item);
  void ReleaseGate();
  bool IdleLocked() const;

  mutable std::mutex lock_;
  std::condition_variable wake_;   // work queued, a gate opened, stop
  std::condition_variable idle_;   // a job ended
  std::deque<Queued> series_;
  std::deque<Queued> thumbnails_;
  int running_ = 0;
  int thumbnailsRunning_ = 0;
  int awaitingFirstImage_ = 0;
  bool stop_ = false;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> peakThumbnails_{0};
  int thumbnailWorkers_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vrk
