/*
 * Runs queued jobs on two sets of threads that share one mutex, one wake-up condition and one
 * count of running jobs. A job is stamped with the current generation when queued; raising the
 * generation cancels all jobs stamped earlier. Series jobs also hold a gate from the moment they
 * are queued, and thumbnail workers take nothing while a gate is held.
 */
#include "workstation/viewer/loader_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>

#include "core/log_writer.h"

namespace vrk {

namespace {

// Thumbnails are background work: Linux gives each thread its own nice value, which
// QThread's priorities do not reach under the normal scheduler.
void LowerThisThreadsPriority() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
}

int DefaultSeriesWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the clamp then gives 2.
  return std::clamp(static_cast<int>(cores), 2, 4);
}

}  // namespace

LoaderJob::LoaderJob(LoaderPool& pool, uint64_t generation, bool gatesThumbnails)
    : pool_(pool), generation_(generation), gate_(gatesThumbnails) {}

// Gives the gate back on every way out of Run, be it a cancelled job, an exception or a load that
// showed no image; otherwise thumbnails would wait forever.
LoaderJob::~LoaderJob() { FirstImageShown(); }

bool LoaderJob::Cancelled() const {
  return pool_.generation_.load(std::memory_order_acquire) != generation_;
}

void LoaderJob::FirstImageShown() {
  if (!gate_) return;
  gate_ = false;
  pool_.ReleaseGate();
}

LoaderPool::LoaderPool() : LoaderPool(DefaultSeriesWorkers(), 2) {}

LoaderPool::LoaderPool(int seriesWorkers, int thumbnailWorkers)
    : thumbnailWorkers_(std::max(1, thumbnailWorkers)) {
  for (int i = 0; i < std::max(1, seriesWorkers); ++i) threads_.emplace_back([this] { SeriesWorker(); });
  for (int i = 0; i < thumbnailWorkers_; ++i) threads_.emplace_back([this] { ThumbnailWorker(); });
}

LoaderPool::~LoaderPool() {
  {
    std::lock_guard guard(lock_);
    // Set under the lock so that a worker between testing its condition and going to sleep cannot
    // miss it.
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_acq_rel);
    series_.clear();
    thumbnails_.clear();
  }
  wake_.notify_all();
  // Joined without the lock, since a worker still in a job needs it to count itself out.
  for (auto& thread : threads_) thread.join();
}

void LoaderPool::Enqueue(std::deque<Queued>& queue, Job job, bool gate) {
  {
    std::lock_guard guard(lock_);
    // Counted when queued, not when started, so thumbnails also wait for a series load that no
    // worker has picked up yet.
    if (gate) ++awaitingFirstImage_;
    queue.push_back({std::move(job), generation_.load(std::memory_order_acquire), gate});
  }
  // Both lanes sleep on wake_, so waking just one thread could pick a worker of the wrong lane.
  wake_.notify_all();
}

void LoaderPool::StartSeries(Job job) { Enqueue(series_, std::move(job), true); }
void LoaderPool::StartBackground(Job job) { Enqueue(series_, std::move(job), false); }
void LoaderPool::StartThumbnail(Job job) { Enqueue(thumbnails_, std::move(job), false); }

void LoaderPool::ReleaseGate() {
  {
    std::lock_guard guard(lock_);
    --awaitingFirstImage_;
  }
  wake_.notify_all();
}

void LoaderPool::Run(Queued& item) {
  LoaderJob job(*this, item.generation, item.gate);
  if (job.Cancelled()) return;
  try {
    item.job(job);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, LoaderPool, ") + e.what());
  } catch (...) {
    WriteLog("ERROR, LoaderPool, unknown exception");
  }
}

void LoaderPool::SeriesWorker() {
  for (;;) {
    Queued item;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stop_ || !series_.empty(); });
      if (stop_) return;
      item = std::move(series_.front());
      series_.pop_front();
      // Counted under the same lock as the pop, so WaitIdle never sees a job that is neither
      // queued nor running.
      ++running_;
    }
    Run(item);
    item.job = nullptr;  // what the job holds goes before the pool counts it ended
    {
      std::lock_guard guard(lock_);
      --running_;
    }
    idle_.notify_all();
  }
}

void LoaderPool::ThumbnailWorker() {
  LowerThisThreadsPriority();
  for (;;) {
    Queued item;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stop_ || (!thumbnails_.empty() && awaitingFirstImage_ == 0); });
      if (stop_) return;
      item = std::move(thumbnails_.front());
      thumbnails_.pop_front();
      ++running_;
      ++thumbnailsRunning_;
      // The lock makes this load and store one step; the value is atomic because
      // PeakThumbnailsRunning reads it without the lock.
      if (thumbnailsRunning_ > peakThumbnails_.load(std::memory_order_relaxed))
        peakThumbnails_.store(thumbnailsRunning_, std::memory_order_relaxed);
    }
    Run(item);
    item.job = nullptr;
    {
      std::lock_guard guard(lock_);
      --running_;
      --thumbnailsRunning_;
    }
    idle_.notify_all();
  }
}

bool LoaderPool::IdleLocked() const { return running_ == 0 && series_.empty() && thumbnails_.empty(); }

// Must not be called from a job of this pool: that job counts as running, so the wait would last
// the whole bound and return false.
bool LoaderPool::CancelAndWait(std::chrono::milliseconds bound) {
  std::unique_lock guard(lock_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  // Dropped jobs never get a LoaderJob to return their gates, so that is done here; running jobs
  // return their own.
  for (const auto& item : series_)
    if (item.gate) --awaitingFirstImage_;
  series_.clear();
  thumbnails_.clear();
  return idle_.wait_for(guard, bound, [this] { return running_ == 0; });
}

bool LoaderPool::WaitIdle(std::chrono::milliseconds bound) {
  std::unique_lock guard(lock_);
  return idle_.wait_for(guard, bound, [this] { return IdleLocked(); });
}

}  // namespace vrk
