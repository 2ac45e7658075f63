#pragma once
// `ServerThread`: the local service provider's listener. It listens on the
// workstation's port and starts one worker (ChildThread) per association.
//
// How the program uses it:
//   ServerThread listener(scp.AET, scp.Port);
//   std::string error;
//   if (!listener.Start(error)) show error;      // "ERROR, Couldn't initialize port: 104"
//   ...
//   listener.Stop();                             // at shutdown, bounded
// Start also opens the study database's keeping connection and cleans up after stores
// that a crash interrupted. Stop wakes the listener through the loopback address it
// listens on, cuts every association still open and joins the listener and its
// workers within the bound; nothing of the listener runs after it returned true.
//
// Floods: a connection holds no worker until its whole A-ASSOCIATE-RQ has arrived.
// Until then the listener itself gathers the request's bytes, for at most
// kRequestSeconds, and keeps at most kMaximumWaiting such connections (the oldest is
// dropped beyond that), so connections that never send a byte, or half a request, can
// never keep a real peer from being served. At most kMaximumAssociations associations
// run at once, and one peer address holds at most half of them; a request beyond
// either is rejected (transient, local limit exceeded) and logged. An association that
// sends no PDU for the idle limit is aborted, and the data sets being received by all
// associations together stay within a memory budget (see Limits).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/child_thread.h"
#include "net/data_set_budget.h"
#include "net/socket.h"
#include "net/thread_group.h"

namespace vrk {

class PeerCounts;

class ServerThread {
 public:
  static constexpr size_t kMaximumAssociations = 256;
  static constexpr size_t kMaximumWaiting = 1024;
  static constexpr int kRequestSeconds = 30;

  struct Limits {
    // An association that sends no PDU for this long is aborted (and logged).
    std::chrono::milliseconds idle{std::chrono::seconds(60)};
    // Associations that one peer address may hold at once.
    size_t perPeer = kMaximumAssociations / 2;
    // Bytes that the data sets being received may take, all associations together: a
    // fragment that would pass it aborts its association, but a single data set larger
    // than it is still received while no other is.
    size_t dataSetBudget = DataSetBudget::DefaultLimit();
  };

  // The port (a number from 1 to 65535, or a service name) and the AE title, as
  // scpsetup holds them; the program keeps the default limits, tests set short ones.
  ServerThread(std::string aeTitle, std::string port);
  ServerThread(std::string aeTitle, std::string port, Limits limits);
  // Stops with the default bound.
  ~ServerThread();
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Listens on every local address and starts the listener thread. False when the
  // port cannot be opened: `error` then holds "ERROR, Couldn't initialize port: " +
  // the port, which is logged too and which the caller shows to the user.
  bool Start(std::string& error);
  // The same on 127.0.0.1 and a port the system chooses (tests); ListeningPort tells it.
  bool StartOnLoopback(std::string& error);
  // The port listened on; 0 when not listening.
  uint16_t ListeningPort() const { return port_; }
  bool Running() const { return thread_.joinable(); }
  // Associations being served now.
  size_t Associations() { return workers_.Running(); }
  // Bytes of data sets being received now, all associations together.
  size_t DataSetBytesHeld() const { return budget_->Held(); }
  // Stops listening, ends every association and waits for everything, at most
  // `bound`; true when nothing of the listener runs any more.
  bool Stop(std::chrono::milliseconds bound = ThreadGroup::kDefaultBound);

  const std::string AET;
  const std::string Port;
  const Limits limits;

 private:
  bool Begin(const std::string& localAddress, bool ephemeral, std::string& error);
  void Execute();

  Socket listener_;
  std::atomic<bool> stop_{false};
  std::atomic<uint16_t> port_{0};
  std::thread thread_;
  // Shared with the workers, which may outlive a stop that ran out of its bound.
  std::shared_ptr<DataSetBudget> budget_;
  std::shared_ptr<PeerCounts> peers_;
  ThreadGroup workers_;
};

}  // namespace vrk
