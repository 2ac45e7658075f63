#pragma once
// A remote node on a loopback port that stops answering: it takes the association
// request and, as its behaviour says, never answers it, or answers the query or
// retrieval with some pending responses and then nothing more. The connection stays
// open until the requestor cuts it (or 30 s pass). Tests say when it has gone silent
// through Silent(), an event, never a sleep.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/dcm_obj.h"
#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "net/socket.h"

namespace vrk::test {

class StallingNode {
 public:
  enum class Stops {
    AtTheAssociation,  // reads the request and never answers it
    AfterAnswers,      // answers the request with `answers` pending responses, then stops
    Finishing,         // answers with `answers` pending responses and a final success
  };

  // For a C-FIND: answers carry a study (or series) identifier numbered 1, 2, …; for a
  // C-MOVE: pending responses count down the remaining sub-operations from `answers`.
  StallingNode(Stops stops, int answers) : stops_(stops), answers_(answers) {
    listener_ = std::make_unique<Socket>();
    if (!listener_->ListenEphemeral("127.0.0.1")) return;
    served_ = std::async(std::launch::async, [this] { Serve(); });
  }
  ~StallingNode() {
    if (!served_.valid()) return;
    if (!accepted_) {
      Socket wake;  // nobody came: a connection of our own ends the wait for one
      wake.Open("127.0.0.1", Port());
    }
    served_.wait();
  }
  StallingNode(const StallingNode&) = delete;
  StallingNode& operator=(const StallingNode&) = delete;

  std::string Port() const { return std::to_string(listener_->LocalPort()); }
  // Set once the node has sent all it will send before it stops answering (for
  // Finishing, once it has answered everything).
  std::shared_future<void> Silent() const { return silent_; }
  // True once the requestor has closed or cut the connection.
  bool Ended() const {
    return served_.valid() && served_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  void Serve() {
    if (!listener_->Accept()) return;
    accepted_ = true;
    const int handle = listener_->ReleaseConnection();
    if (stops_ == Stops::AtTheAssociation) {
      Socket connection;
      connection.InstallConnection(handle);
      connection.SetTimeOut(30);
      uint8_t byte = 0;
      // The request's first bytes have come: from now on the requestor waits for us.
      if (connection.ReadBinary(&byte, 1) > 0) said_.set_value();
      while (connection.ReadBinary(&byte, 1) > 0) {
      }
      return;
    }
    PDU_Service node;
    if (!node.Multiplex(handle)) return;
    node.GetSocket()->SetTimeOut(30);
    DcmObj command, identifier;
    if (!node.Read(command)) return;
    const bool move = command.GetUS(0x0000, 0x0100) == kCMoveRQ;
    if (move ? !CMove::ReadRQ(&node, &command, &identifier) : !CFind::ReadRQ(&node, &command, &identifier)) return;
    for (int n = 1; n <= answers_; ++n) {
      if (move) {
        SubOperations counts;
        counts.remaining = static_cast<uint16_t>(answers_ - n + 1);
        CMove::WriteRSP(&node, &command, 0xFF00, counts);
      } else {
        DcmObj answer;
        answer.SetTag(0x0008, 0x0052, identifier.GetString(0x0008, 0x0052));
        answer.SetTag(0x0010, 0x0010, "STALLED^" + std::to_string(n));
        answer.SetTag(0x0010, 0x0020, "PID" + std::to_string(n));
        answer.SetTag(0x0020, 0x000D, "1.2.826.0.1.3680043.2.99." + std::to_string(n));
        answer.SetTag(0x0020, 0x000E, "1.2.826.0.1.3680043.2.99.1." + std::to_string(n));
        CFind::WriteRSP(&node, &command, &answer, 0xFF00);
      }
    }
    if (stops_ == Stops::Finishing) {
      if (move) CMove::WriteRSP(&node, &command, 0x0000, SubOperations{});
      else CFind::WriteRSP(&node, &command, nullptr, 0x0000);
    }
    said_.set_value();
    // Silent from here: only the requestor's release or cut ends the wait.
    while (node.Read(command)) {
    }
  }

  Stops stops_;
  int answers_;
  std::unique_ptr<Socket> listener_;
  std::atomic<bool> accepted_{false};
  std::promise<void> said_;
  std::shared_future<void> silent_ = said_.get_future().share();
  std::future<void> served_;
};

}  // namespace vrk::test
