#pragma once
// `MoveThread`: retrieves one study, or one series of it, from a remote node with a
// Study Root C-MOVE in the background. The move destination is our own AE title: the
// remote node stores the objects into our listener. At most six retrievals run at
// once; a further one waits for a place. The threads belong to one process-wide group
// that the main window's close stops (MoveThread::StopAll), so that none runs while the
// process's statics are destroyed.
#include <chrono>
#include <string>

#include "net/pdu_service.h"
#include "net/thread_group.h"

namespace vrk {

class MoveThread {
 public:
  // At most this many retrievals run at once.
  static constexpr int kMaximumRunning = 6;
  static constexpr int kTimeoutSeconds = 180;

  // `seriesInstanceUID` empty: the whole study. `callingAET` is both our calling AE
  // title and the move destination.
  MoveThread(std::string calledAET, std::string seriesInstanceUID, std::string studyInstanceUID,
             std::string callingAET, std::string port, std::string host);

  // Runs the retrieval on a thread of its own, at once; the caller keeps nothing.
  // False when no thread can be started (the program is stopping).
  static bool Start(MoveThread thread);
  // Ends every retrieval (their associations are cut) and waits for the threads, at
  // most `bound`; true when none runs any more. Later Start calls run nothing, until
  // AllowStarts. The main window's close calls it.
  static bool StopAll(std::chrono::milliseconds bound = ThreadGroup::kDefaultBound);
  // Lets retrievals start again after StopAll: the main window's start-up (a main
  // window made after another one closed, in one process).
  static void AllowStarts();
  // Retrievals holding a place now.
  static int Retrieving();

  // Waits for a place, retrieves, gives the place back. `member` (may be null) tells
  // of a stop and watches the association.
  void Execute(ThreadGroup::Member* member) const;

  const std::string calledAET;
  const std::string host;
  const std::string port;
  const std::string callingAET;
  const std::string seriesInstanceUID;
  const std::string studyInstanceUID;
};

// The C-MOVE of the thread's study at level "STUDY", resp. of its series at "SERIES",
// on the association given (opened here, released at the end). True when the final
// response said success (0x0000).
bool MoveStudy(const MoveThread& thread, PDU_Service* pdu);
bool MoveSeries(const MoveThread& thread, PDU_Service* pdu);

}  // namespace vrk
