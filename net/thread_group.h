#pragma once
// Threads that a shutdown must be able to end within a bound: the listener's workers
// and the background retrievals. Each thread of a group watches the connections it is
// waiting on; stopping the group sets its stop flag, shuts those connections down (so
// that every wait on the network ends at once) and joins the threads. Nothing of a
// group runs after StopAll returned true, and so nothing runs while the process's
// statics are destroyed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vrk {

class Socket;

class ThreadGroup {
 public:
  // What a thread of the group sees of it.
  class Member {
   public:
    bool StopRequested() const { return stop_->load(); }
    // Connections that a stop shuts down while this thread waits on them.
    void Watch(Socket* socket);
    void Unwatch(Socket* socket);

   private:
    friend class ThreadGroup;
    explicit Member(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
    void InterruptAll();

    std::shared_ptr<std::atomic<bool>> stop_;
    std::mutex lock_;
    std::vector<Socket*> watched_;
    bool interrupted_ = false;
  };

  ThreadGroup();
  // Stops what still runs, with the default bound.
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a thread of its own; false (and nothing runs) once a stop was
  // requested or when the thread cannot be made.
  bool Launch(std::function<void(Member&)> body);
  // Threads launched and not yet ended.
  size_t Running();
  // Requests the stop, shuts the watched connections down and waits for the threads,
  // at most `bound` in all. True when every thread ended; a thread still running then
  // is left to end on its own (logged) and StopAll is false.
  bool StopAll(std::chrono::milliseconds bound);
  bool Stopping() const { return stop_->load(); }
  // Lets the group launch threads again after a stop.
  void Reset();

  static constexpr std::chrono::milliseconds kDefaultBound{5000};

 private:
  struct Entry {
    std::unique_ptr<Member> member;
    std::thread thread;
    bool done = false;
  };
  // What the threads reach at their end: shared with them, so that a thread left
  // running after a stop never touches a group that is gone.
  struct Shared {
    std::mutex lock;
    std::condition_variable ended;
  };
  void ReapFinished();

  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<Shared> shared_;
  std::list<std::shared_ptr<Entry>> entries_;  // under shared_->lock
};

// Watches a connection for the life of a scope: declared after the object that owns
// the socket, it is unwatched before that object closes it.
class WatchedConnection {
 public:
  WatchedConnection(ThreadGroup::Member* member, Socket* socket) : member_(member), socket_(socket) {
    if (member_ && socket_) member_->Watch(socket_);
  }
  ~WatchedConnection() {
    if (member_ && socket_) member_->Unwatch(socket_);
  }
  WatchedConnection(const WatchedConnection&) = delete;
  WatchedConnection& operator=(const WatchedConnection&) = delete;

 private:
  ThreadGroup::Member* member_;
  Socket* socket_;
};

}  // namespace vrk
