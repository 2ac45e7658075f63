/*
 * Starts threads, hands each a Member through which a stop can reach it, and ends them within a
 * time limit. A thread runs its body, then marks its entry done under the shared lock and signals
 * the condition variable on which StopAll waits. The finished thread is joined, and its entry
 * erased, by a later Launch, Running, StopAll or Reset. After a stop Launch refuses until Reset.
 */
#include "net/thread_group.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/log_writer.h"
#include "net/socket.h"

namespace vrk {

void ThreadGroup::Member::Watch(Socket* socket) {
  const std::lock_guard<std::mutex> guard(lock_);
  watched_.push_back(socket);
  // A stop that came before the watch still ends the wait.
  if (interrupted_) socket->Interrupt();
}

// Takes the same lock as InterruptAll, so once this returns no stop can still touch the socket and
// its owner may close it.
void ThreadGroup::Member::Unwatch(Socket* socket) {
  const std::lock_guard<std::mutex> guard(lock_);
  watched_.erase(std::remove(watched_.begin(), watched_.end(), socket), watched_.end());
}

void ThreadGroup::Member::InterruptAll() {
  const std::lock_guard<std::mutex> guard(lock_);
  interrupted_ = true;
  for (Socket* socket : watched_) socket->Interrupt();
}

ThreadGroup::ThreadGroup()
    : stop_(std::make_shared<std::atomic<bool>>(false)), shared_(std::make_shared<Shared>()) {}

ThreadGroup::~ThreadGroup() { StopAll(kDefaultBound); }

bool ThreadGroup::Launch(std::function<void(Member&)> body) {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  ReapFinished();
  if (stop_->load()) return false;
  auto entry = std::make_shared<Entry>();
  entry->member.reset(new Member(stop_));
  try {
    // Launch holds the shared lock until the entry is in the list, so even a body that ends at
    // once can't mark itself done before that.
    entry->thread = std::thread([shared = shared_, entry, body = std::move(body)] {
      try {
        body(*entry->member);
      } catch (const std::exception& e) {
        WriteLog(std::string("ERROR, thread ended by an exception: ") + e.what());
      } catch (...) {
        WriteLog("ERROR, thread ended by an exception");
      }
      const std::lock_guard<std::mutex> done(shared->lock);
      entry->done = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error& e) {
    WriteLog(std::string("ERROR, couldn't start a thread: ") + e.what());
    return false;
  }
  entries_.push_back(std::move(entry));
  return true;
}

// Call with shared_->lock held. An entry is done only once its thread has nothing left to do under
// that lock, so the join can't deadlock.
void ThreadGroup::ReapFinished() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if ((*it)->done) {
      if ((*it)->thread.joinable()) (*it)->thread.join();
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

size_t ThreadGroup::Running() {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  ReapFinished();
  return entries_.size();
}

bool ThreadGroup::StopAll(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> guard(shared_->lock);
  stop_->store(true);
  for (auto& entry : entries_) entry->member->InterruptAll();
  // The wait releases the lock; otherwise no thread could mark its entry done.
  const bool allEnded = shared_->ended.wait_for(guard, bound, [this] {
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->done; });
  });
  ReapFinished();
  if (allEnded) return true;
  WriteLog("WARNING, " + std::to_string(entries_.size()) + " threads still running at shutdown");
  // They keep their entries (and so the group's state they use) alive until they end.
  for (auto& entry : entries_) entry->thread.detach();
  entries_.clear();
  return false;
}

void ThreadGroup::Reset() {
  const std::lock_guard<std::mutex> guard(shared_->lock);
  ReapFinished();
  // A new flag, not the old one cleared: threads left over from a stop share the old flag and must
  // go on seeing it set.
  stop_ = std::make_shared<std::atomic<bool>>(false);
}

}  // namespace vrk
