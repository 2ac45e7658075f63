// The worker of one association.
#include "net/child_thread.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <mutex>

#include "core/file_helpers.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "net/buffer.h"
#include "net/byte_channel.h"
#include "net/dimse_c.h"
#include "net/log_text.h"
#include "net/pdu_service.h"
#include "net/providers.h"
#include "net/service_user.h"
#include "net/socket.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/store_pipeline.h"

namespace vrk {

namespace {

struct Clients {
  std::mutex lock;
  int count = 0;
};

Clients& TheClients() {
  static Clients clients;
  return clients;
}

int ChangeClients(int by) {
  Clients& clients = TheClients();
  const std::lock_guard<std::mutex> guard(clients.lock);
  clients.count += by;
  return clients.count;
}

void LogClients(int count) {
  if (LogLevel.load() > 0) WriteLog("INFO, ChildThread::Execute, Connected Clients: " + std::to_string(count));
}

// One client counted from the worker's start until after its connection is closed.
class CountedClient {
 public:
  CountedClient() { LogClients(ChangeClients(+1)); }
  ~CountedClient() { LogClients(ChangeClients(-1)); }
  CountedClient(const CountedClient&) = delete;
  CountedClient& operator=(const CountedClient&) = delete;
};

// What one association holds while it is served.
struct Session {
  PDU_Service& pdu;
  ThreadGroup::Member* member;
  const std::string& aeTitle;
  std::string callingAET;
  std::string socket;
  SQLdb db{kStudyDatabase, kOpenReadWrite, false};
  PreparedFile prepared{};
  int received = 0;
};

// A query of another model than Study Root (a worklist, on a context accepted for its
// class) is read and refused with an answer of its own; the association goes on.
bool RefuseFind(Session& session, DcmObj& command) {
  const std::string model = session.pdu.GetAbstractSyntax();
  DcmObj identifier;
  if (!CFind::ReadRQ(&session.pdu, &command, &identifier)) {
    WriteLog("ERROR, Find RQ: Failed!, Socket: " + session.socket);
    return false;
  }
  WriteLog("ERROR, Find RQ: no Study Root query, Abstract Syntax: " + EscapeForLog(model) + ", from " +
           EscapeForLog(session.callingAET) + ", Socket: " + session.socket);
  return CFind::WriteRSP(&session.pdu, &command, nullptr, kFindSOPClassNotSupported);
}

// One command; false ends the association: a request that could not be read or an
// answer that could not be written. A refusal is an answer like any other.
bool Dispatch(Session& session, DcmObj& command) {
  PDU_Service* pdu = &session.pdu;
  const uint16_t field = command.GetUS(0x0000, 0x0100);
  switch (field) {
    case kCStoreRQ:
      ++session.received;
      return CSTORESCP(pdu, &command, session.callingAET, session.db, session.prepared);
    case kCFindRQ:
      if (pdu->GetAbstractSyntax() != kStudyRootFindUID) return RefuseFind(session, command);
      if (CFINDSCP(pdu, &command, session.db)) return true;
      WriteLog("ERROR, Find RQ: Failed!, Socket: " + session.socket);
      return false;
    case kCMoveRQ:
      if (CMOVESCP(pdu, &command, session.aeTitle, ChildThread::kMoveTimeoutSeconds, session.member)) return true;
      WriteLog("ERROR, Move RQ: Failed! Socket: " + session.socket);
      return false;
    case kCEchoRQ:
      if (!CEcho::ReadRQ(pdu, &command)) {
        WriteLog("ERROR, Echo RQ: Failed!, Socket: " + session.socket);
        return true;
      }
      if (!CEcho::WriteRSP(pdu, &command)) {
        WriteLog("ERROR, Echo RSP: Failed!, Socket: " + session.socket);
        return false;
      }
      if (LogLevel.load() > 0) WriteLog("INFO, Echo RSP: Ok!, Socket: " + session.socket);
      return true;
    default:
      WriteLog("ERROR, Service not implemented:0x" + Hex4(field) + ", Socket:" + session.socket);
      return false;
  }
}

// Reads and serves commands until the peer ends the association or a service fails.
// True when the peer ended it.
bool Serve(Session& session) {
  DcmObj command;
  while (session.pdu.Read(command)) {
    if (session.member && session.member->StopRequested()) return false;
    bool goOn = false;
    try {
      goOn = Dispatch(session, command);
    } catch (const std::exception& e) {
      WriteLog(std::string("ERROR, Exception in ChildThread, ") + e.what() + ", Socket: " + session.socket);
    }
    command.Clear();
    if (!goOn) return false;
  }
  return true;
}

}  // namespace

int ConnectedClients() {
  Clients& clients = TheClients();
  const std::lock_guard<std::mutex> guard(clients.lock);
  return clients.count;
}

ChildThread::ChildThread(int handle, std::vector<uint8_t> firstBytes, std::string aeTitle, AssociationLimits limits)
    : handle_(handle), firstBytes_(std::move(firstBytes)), aeTitle_(std::move(aeTitle)), limits_(std::move(limits)) {}

ChildThread::ChildThread(ChildThread&& other) noexcept
    : handle_(other.handle_),
      firstBytes_(std::move(other.firstBytes_)),
      aeTitle_(std::move(other.aeTitle_)),
      limits_(std::move(other.limits_)) {
  other.handle_ = -1;
}

ChildThread::~ChildThread() {
  if (handle_ >= 0) ::close(handle_);
}

void ChildThread::Execute(ThreadGroup::Member* member) {
  const CountedClient counted;
  PDU_Service pdu;
  Socket* socket = pdu.GetSocket();
  const std::string number = std::to_string(handle_);
  socket->InstallConnection(handle_);
  handle_ = -1;
  const WatchedConnection watched(member, socket);
  pdu.dumpFlag = LogLevel.load() > 1;
  pdu.jpeg2000Preference = true;
  if (!firstBytes_.empty()) {
    // The start of the request, which the listener read while it waited for it.
    const size_t count = firstBytes_.size();
    Buffer first(std::make_unique<MemoryChannel>(std::move(firstBytes_), count));
    pdu.Link().MoveIn(first, count);
  }
  if (!pdu.Multiplex()) {
    WriteLog("ERROR, ChildThread::Execute, Association Failed! Socket: " + number);
    return;
  }
  // An association that sends nothing holds a worker no longer than the idle limit,
  // whether it waits between PDUs or stops inside one.
  pdu.idleLimit = limits_.idle;
  const auto idleSeconds = std::chrono::ceil<std::chrono::seconds>(limits_.idle).count();
  if (idleSeconds > 0) socket->SetTimeOut(static_cast<int32_t>(std::min<int64_t>(idleSeconds, INT32_MAX)));
  pdu.pdata.budget.Use(limits_.budget);
  Session session{pdu, member, aeTitle_, Trim(pdu.assocRQ.callingApTitle), number};
  if (LogLevel.load() > 0)
    WriteLog("INFO, ChildThread::Execute, Associated with " + EscapeForLog(pdu.assocRQ.callingApTitle) +
             ", Socket: " + number);
  const auto start = std::chrono::steady_clock::now();
  const bool peerEnded = Serve(session);
  if (!peerEnded && pdu.IsConnected()) {
    // We end it: the peer learns so at once instead of from a closed connection.
    pdu.abortRQ.source = kAbortServiceUser;
    pdu.abortRQ.reason = kAbortReasonNotSpecified;
    pdu.abortRQ.Write(pdu.Link());
  }
  if (LogLevel.load() > 0) {
    WriteLog("INFO, ChildThread::Execute, Close Connection: " + number + ", mem=" + std::to_string(GetMemoryUsage()));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (session.received > 0 && peerEnded)
      WriteLog("INFO, ChildThread::Execute, Received " + std::to_string(session.received) + " images in " +
               std::to_string(seconds.count()) + " seconds");
  }
  // The association object closes the connection once the peer has read our last PDU
  // (or after a second): that wait replaces a fixed pause before the close.
}

}  // namespace vrk
