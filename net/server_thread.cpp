// The listener: accepts connections, gathers each association request, and hands the
// connection to a worker once the request is whole.
#include "net/server_thread.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "core/log_writer.h"
#include "net/child_thread.h"
#include "net/pdu_link.h"
#include "studydb/database_keeper.h"
#include "studydb/store_pipeline.h"

namespace vrk {

// How many associations each peer address holds now.
class PeerCounts : public std::enable_shared_from_this<PeerCounts> {
 public:
  // One association of a peer, counted until it is released (at the latest when the
  // slot goes).
  class Slot {
   public:
    Slot(std::shared_ptr<PeerCounts> counts, std::string address)
        : counts_(std::move(counts)), address_(std::move(address)) {}
    ~Slot() { Release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    void Release() {
      if (counts_) counts_->Give(address_);
      counts_.reset();
    }

   private:
    std::shared_ptr<PeerCounts> counts_;
    std::string address_;
  };

  // A slot for the address, or none when it holds `limit` associations already.
  std::shared_ptr<Slot> Take(const std::string& address, size_t limit) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      size_t& count = counts_[address];
      if (count >= limit) return nullptr;
      ++count;
    }
    return std::make_shared<Slot>(shared_from_this(), address);
  }

 private:
  void Give(const std::string& address) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto found = counts_.find(address);
    if (found != counts_.end() && --found->second == 0) counts_.erase(found);
  }

  std::mutex lock_;
  std::map<std::string, size_t> counts_;
};

namespace {

using Clock = std::chrono::steady_clock;

// A connection whose association request has not all arrived yet.
struct Waiting {
  int fd = -1;
  std::vector<uint8_t> bytes;
  Clock::time_point deadline;
};

// The request is whole once its header and the length it declares are there. What is
// no A-ASSOCIATE-RQ, or declares more than a request may hold, goes to a worker at once:
// its association refuses it with the right A-ABORT.
size_t BytesStillWanted(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return 6;
  if (bytes[0] != 0x01) return 0;
  if (bytes.size() < 6) return 6 - bytes.size();
  const uint32_t length = (uint32_t{bytes[2]} << 24) | (uint32_t{bytes[3]} << 16) | (uint32_t{bytes[4]} << 8) | bytes[5];
  if (length > kMaxAssociationPDULength) return 0;
  const size_t whole = 6 + size_t{length};
  return bytes.size() >= whole ? 0 : whole - bytes.size();
}

// A-ASSOCIATE-RJ: rejected-transient (2), by the service provider's presentation layer
// (3), local limit exceeded (2).
void RejectBusy(int fd) {
  static const uint8_t kReject[10] = {0x03, 0, 0, 0, 0, 4, 0, 2, 3, 2};
  (void)!::send(fd, kReject, sizeof kReject, MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

// Hundreds of connections need descriptors: the soft limit goes up to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
  setrlimit(RLIMIT_NOFILE, &limit);
}

class Listener {
 public:
  Listener(int listening, const std::string& aeTitle, const ServerThread::Limits& limits,
           std::shared_ptr<DataSetBudget> budget, std::shared_ptr<PeerCounts> peers, ThreadGroup& workers,
           const std::atomic<bool>& stop)
      : listening_(listening),
        aeTitle_(aeTitle),
        limits_(limits),
        budget_(std::move(budget)),
        peers_(std::move(peers)),
        workers_(workers),
        stop_(stop) {}
  ~Listener() {
    for (const Waiting& one : waiting_) ::close(one.fd);
  }

  void Run() {
    while (!stop_.load()) {
      std::vector<pollfd> fds;
      fds.push_back({listening_, POLLIN, 0});
      for (const Waiting& one : waiting_) fds.push_back({one.fd, POLLIN, 0});
      const int ready = ::poll(fds.data(), fds.size(), WaitMilliseconds());
      if (ready < 0 && errno != EINTR) {
        WriteLog("ERROR, ServerThread, poll failed: " + std::to_string(errno));
        return;
      }
      if (stop_.load()) return;
      // Gather first, accept after: the positions of `fds` follow `waiting_` as it was.
      ReadWaiting(fds);
      DropExpired();
      if (ready > 0 && (fds[0].revents & POLLIN)) AcceptAll();
    }
  }

 private:
  int WaitMilliseconds() const {
    Clock::duration wait = std::chrono::milliseconds(500);
    const Clock::time_point now = Clock::now();
    for (const Waiting& one : waiting_) wait = std::min(wait, one.deadline - now);
    return std::max(0, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
  }

  void AcceptAll() {
    for (;;) {
      const int fd = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          WriteLog("WARNING, ServerThread, no descriptor for a new connection, " + std::to_string(errno));
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return;
      }
      if (stop_.load()) {
        ::close(fd);  // the wake-up, or a late peer: not served
        return;
      }
      if (waiting_.size() >= ServerThread::kMaximumWaiting) {
        if (!floodLogged_) WriteLog("WARNING, ServerThread, too many connections without an association request: the oldest are closed");
        floodLogged_ = true;
        ::close(waiting_.front().fd);
        waiting_.pop_front();
      }
      waiting_.push_back({fd, {}, Clock::now() + std::chrono::seconds(ServerThread::kRequestSeconds)});
    }
  }

  void ReadWaiting(const std::vector<pollfd>& fds) {
    std::deque<Waiting> still;
    for (size_t i = 0; i < waiting_.size(); ++i) {
      Waiting& one = waiting_[i];
      const short events = i + 1 < fds.size() ? fds[i + 1].revents : 0;
      if (events == 0) {
        still.push_back(std::move(one));
        continue;
      }
      if (!Gather(one)) {
        ::close(one.fd);
        continue;
      }
      if (BytesStillWanted(one.bytes) == 0) HandOver(std::move(one));
      else still.push_back(std::move(one));
    }
    waiting_.swap(still);
    if (waiting_.size() < ServerThread::kMaximumWaiting / 2) floodLogged_ = false;
  }

  // Reads what has come of the request; false when the peer closed or failed.
  static bool Gather(Waiting& one) {
    for (;;) {
      const size_t wanted = BytesStillWanted(one.bytes);
      if (wanted == 0) return true;
      const size_t start = one.bytes.size();
      one.bytes.resize(start + std::min<size_t>(wanted, 65536));
      const ssize_t got = ::recv(one.fd, one.bytes.data() + start, one.bytes.size() - start, 0);
      one.bytes.resize(start + static_cast<size_t>(std::max<ssize_t>(got, 0)));
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }

  void DropExpired() {
    const Clock::time_point now = Clock::now();
    while (!waiting_.empty()) {
      auto expired = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& w) { return w.deadline <= now; });
      if (expired == waiting_.end()) return;
      if (LogLevel.load() > 0) WriteLog("INFO, ServerThread, no association request within " +
                                        std::to_string(ServerThread::kRequestSeconds) + " seconds: connection closed");
      ::close(expired->fd);
      waiting_.erase(expired);
    }
  }

  void HandOver(Waiting one) {
    if (workers_.Running() >= ServerThread::kMaximumAssociations) {
      WriteLog("WARNING, ServerThread, " + std::to_string(ServerThread::kMaximumAssociations) +
               " associations at once: a new one is refused");
      RejectBusy(one.fd);
      return;
    }
    const std::string peer = PeerAddressOf(one.fd);
    std::shared_ptr<PeerCounts::Slot> slot = peers_->Take(peer, limits_.perPeer);
    if (!slot) {
      WriteLog("WARNING, ServerThread, " + peer + " holds " + std::to_string(limits_.perPeer) +
               " associations, as many as one peer may: a new one is refused");
      RejectBusy(one.fd);
      return;
    }
    // The worker's reads block, with the association's time-out.
    ::fcntl(one.fd, F_SETFL, ::fcntl(one.fd, F_GETFL) & ~O_NONBLOCK);
    auto child = std::make_shared<ChildThread>(one.fd, std::move(one.bytes), aeTitle_,
                                               AssociationLimits{limits_.idle, budget_});
    if (!workers_.Launch([child, slot](ThreadGroup::Member& member) {
          child->Execute(&member);
          slot->Release();
        }))
      WriteLog("ERROR, Exception in Server Thread Loop");
  }

  int listening_;
  const std::string& aeTitle_;
  const ServerThread::Limits& limits_;
  std::shared_ptr<DataSetBudget> budget_;
  std::shared_ptr<PeerCounts> peers_;
  ThreadGroup& workers_;
  const std::atomic<bool>& stop_;
  std::deque<Waiting> waiting_;
  bool floodLogged_ = false;
};

}  // namespace

ServerThread::ServerThread(std::string aeTitle, std::string port)
    : ServerThread(std::move(aeTitle), std::move(port), Limits()) {}

ServerThread::ServerThread(std::string aeTitle, std::string port, Limits limits)
    : AET(std::move(aeTitle)),
      Port(std::move(port)),
      limits(limits),
      budget_(std::make_shared<DataSetBudget>(limits.dataSetBudget)),
      peers_(std::make_shared<PeerCounts>()) {}

ServerThread::~ServerThread() { Stop(); }

bool ServerThread::Start(std::string& error) { return Begin("", false, error); }

bool ServerThread::StartOnLoopback(std::string& error) { return Begin("127.0.0.1", true, error); }

bool ServerThread::Begin(const std::string& localAddress, bool ephemeral, std::string& error) {
  if (Running()) return true;
  RaiseDescriptorLimit();
  const bool listening = ephemeral ? listener_.ListenEphemeral(localAddress) : listener_.Listen(Port, localAddress);
  if (!listening) {
    error = "ERROR, Couldn't initialize port: " + Port;
    WriteLog(error);
    return false;
  }
  // A queue of connections as long as the system allows: in a burst of connections the
  // ones beyond the queue would wait for their second try, a second or more later.
  ::listen(listener_.ListeningHandle(), SOMAXCONN);
  ::fcntl(listener_.ListeningHandle(), F_SETFL, ::fcntl(listener_.ListeningHandle(), F_GETFL) | O_NONBLOCK);
  port_ = listener_.LocalPort();
  WriteLog("Initialize port: " + (ephemeral ? std::to_string(port_.load()) : Port));
  KeepStudyDatabaseOpen();
  RecoverInterruptedStores();
  stop_ = false;
  workers_.Reset();
  thread_ = std::thread([this] { Execute(); });
  return true;
}

void ServerThread::Execute() {
  try {
    Listener(listener_.ListeningHandle(), AET, limits, budget_, peers_, workers_, stop_).Run();
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception in Server Thread Loop, ") + e.what());
  }
}

bool ServerThread::Stop(std::chrono::milliseconds bound) {
  if (!Running()) return true;
  const Clock::time_point start = Clock::now();
  stop_ = true;
  {
    // The wake-up: one connection to the port on the loopback address, which the
    // listener closes unserved.
    Socket wake;
    wake.SetTimeOut(1);
    wake.Open("127.0.0.1", std::to_string(port_.load()));
  }
  thread_.join();
  listener_.CloseAll();
  port_ = 0;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return workers_.StopAll(std::max(std::chrono::milliseconds(0), bound - spent));
}

}  // namespace vrk
