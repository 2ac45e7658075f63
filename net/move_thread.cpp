/*
 * Runs C-MOVE retrievals on background threads, with a counter under a mutex limiting how many are
 * active. Start launches a thread that waits for a place, builds a one-record query for the study
 * or series, opens the association, sends the request and reads responses until a final one
 * arrives. The place is then given back and one waiting thread is woken. The counter and the
 * thread group live in one static object, created on first use.
 */
#include "net/move_thread.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

#include "core/log_writer.h"
#include "net/service_user.h"
#include "net/socket.h"

namespace vrk {

namespace {

// The places of the running retrievals.
struct Places {
  std::mutex lock;
  std::condition_variable freed;
  int running = 0;
};

// The places and the threads together. Each thread holds a share of the places: one
// that a stop left running (it did not end within the bound) gives its place back into
// places that still exist, even while the process's statics are destroyed.
struct Retrievals {
  std::shared_ptr<Places> places = std::make_shared<Places>();
  ThreadGroup threads;
};

Retrievals& TheRetrievals() {
  static Retrievals retrievals;
  return retrievals;
}

ThreadGroup& Threads() { return TheRetrievals().threads; }

// Waits, in rounds of at most 1000 ms, until fewer than six retrieve; false on a stop.
bool TakePlace(Places& places, ThreadGroup::Member* member) {
  // The test and the increment happen under the same lock, so two waiters cannot both take the
  // last place; wait_for releases the lock while it sleeps.
  std::unique_lock<std::mutex> guard(places.lock);
  for (;;) {
    // Tested before the count, so a stop wins even when a place is free.
    if (member && member->StopRequested()) return false;
    if (places.running < MoveThread::kMaximumRunning) break;
    // A stop does not signal freed; the time limit is what lets a waiting thread notice it, after
    // about a second at most.
    places.freed.wait_for(guard, std::chrono::milliseconds(1000));
  }
  ++places.running;
  return true;
}

void GivePlace(Places& places) {
  {
    const std::lock_guard<std::mutex> guard(places.lock);
    --places.running;
  }
  // Notified after the lock is released, so the woken thread does not run straight into it. One
  // place came free, so one waiter is enough.
  places.freed.notify_one();
}

struct MoveTexts {
  const char* name;   // "MoveStudy" or "MoveSeries"
  const char* level;  // "STUDY" or "SERIES"
};

bool Move(const MoveThread& thread, PDU_Service* pdu, QueryList list, const MoveTexts& texts) {
  const std::string prefix = std::string("ERROR, ") + texts.name + ", ";
  bool succeeded = false;
  try {
    if (!OpenAssociationImplicit(pdu, thread.callingAET, thread.calledAET, thread.host, thread.port,
                                 kStudyRootMoveUID, MoveThread::kTimeoutSeconds)) {
      WriteLog(prefix + "Failed to open Association with AET:" + thread.calledAET);
      return false;
    }
    if (!WriteMoveRQ(pdu, list, kStudyRootMoveUID, texts.level, thread.callingAET)) {
      WriteLog(prefix + "Failed WriteMoveRQ for StudyUID=" + thread.studyInstanceUID);
    } else {
      // Starts as pending so that at least one response is read. The answers 0xFF00, 0xFF00,
      // 0x0000 take three rounds and give true; any other value is logged, ends the loop and gives
      // false.
      int status = 0xFF00;
      while (status == 0xFF00) {
        int remaining = 0;
        status = ReadMoveRSP(pdu, remaining);
        if (status != 0 && status != 0xFF00)
          WriteLog(prefix + "Failed ReadMoveRSP for StudyUID=" + thread.studyInstanceUID);
      }
      succeeded = status == 0;
    }
    pdu->Close();
  } catch (const std::exception& e) {
    // Turned into a log line and a false result: an exception leaving here would skip GivePlace in
    // Retrieve, and that place would stay taken.
    WriteLog(prefix + e.what());
  }
  return succeeded;
}

// Waits for a place, retrieves, gives the place back.
void Retrieve(const MoveThread& thread, Places& places, ThreadGroup::Member* member) {
  PDU_Service pdu;
  // Declared after pdu and therefore destroyed before it, so it does not outlive the socket it
  // refers to.
  const WatchedConnection watched(member, pdu.GetSocket());
  // A stop while waiting has taken no place, so there is none to give back.
  if (!TakePlace(places, member)) return;
  pdu.dumpFlag = LogLevel.load() > 1;
  if (thread.seriesInstanceUID.empty())
    MoveStudy(thread, &pdu);
  else
    MoveSeries(thread, &pdu);
  GivePlace(places);
}

}  // namespace

MoveThread::MoveThread(std::string calledAET, std::string seriesInstanceUID, std::string studyInstanceUID,
                       std::string callingAET, std::string port, std::string host)
    : calledAET(std::move(calledAET)),
      host(std::move(host)),
      port(std::move(port)),
      callingAET(std::move(callingAET)),
      seriesInstanceUID(std::move(seriesInstanceUID)),
      studyInstanceUID(std::move(studyInstanceUID)) {}

bool MoveThread::Start(MoveThread thread) {
  // The share of the places is copied here, on the caller's thread; the new thread never has to
  // reach for the static object, which may be gone by the time it ends.
  return Threads().Launch([thread = std::move(thread), places = TheRetrievals().places](ThreadGroup::Member& member) {
    Retrieve(thread, *places, &member);
  });
}

bool MoveThread::StopAll(std::chrono::milliseconds bound) { return Threads().StopAll(bound); }

void MoveThread::AllowStarts() { Threads().Reset(); }

int MoveThread::Retrieving() {
  Places& places = *TheRetrievals().places;
  const std::lock_guard<std::mutex> guard(places.lock);
  return places.running;
}

// Runs on the calling thread and returns when the retrieval is over, competing for the same six
// places as the threads of Start.
void MoveThread::Execute(ThreadGroup::Member* member) const { Retrieve(*this, *TheRetrievals().places, member); }

bool MoveStudy(const MoveThread& thread, PDU_Service* pdu) {
  QueryList list;
  // The record is filled through a reference into the list, so this has to be finished before the
  // list is moved on.
  StudyInfo& record = std::get<StudyInfo>(list.emplace_back(std::in_place_type<StudyInfo>));
  record.StudyInstanceUID = thread.studyInstanceUID;
  return Move(thread, pdu, std::move(list), {"MoveStudy", "STUDY"});
}

bool MoveSeries(const MoveThread& thread, PDU_Service* pdu) {
  QueryList list;
  SeriesInfo& record = std::get<SeriesInfo>(list.emplace_back(std::in_place_type<SeriesInfo>));
  record.SeriesInstanceUID = thread.seriesInstanceUID;
  // A series is looked up below its study, so the request carries both UIDs.
  record.StudyInstanceUID = thread.studyInstanceUID;
  return Move(thread, pdu, std::move(list), {"MoveSeries", "SERIES"});
}

}  // namespace vrk
