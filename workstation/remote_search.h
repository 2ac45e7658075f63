#pragma once
// The main window's work on a remote node, without the window: the study search (a
// Study Root C-FIND at the STUDY level), the series list of a study (at the SERIES
// level) and the retrieval of one series into our own listener (a C-MOVE at the SERIES
// level). Each runs on a worker thread of its own, one at a time, so that the window
// goes on handling its events however long the node takes; what the worker finds is
// handed to the owner's thread through `Post`, in the order found, and the operation's
// end comes last. Abort cuts the association at once (no cancel request is sent), so
// that the worker ends within moments even when the node has stopped answering.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/pdu_service.h"
#include "net/service_user.h"
#include "studydb/records.h"
#include "workstation/study_sender.h"

namespace vrk {

// How a query on a node ended.
struct RemoteSearchResult {
  // The last status read: 0 success, 0xFF00/0xFF01 pending (stopped early), another
  // failure status, or -1 when the association, the request or a read failed.
  int lastStatus = -1;
  int answers = 0;  // pending responses read
  bool aborted = false;
  bool Succeeded() const { return lastStatus == 0 && !aborted; }
};

// Called on the worker with each answer that carries an identifier; false stops
// reading.
using QueryAnswerSink = std::function<bool(const QueryRecord& answer)>;

// One Study Root C-FIND of `query` at `level` on the association `pdu`, opened here
// with the target's AE titles and address and released at the end.
RemoteSearchResult FindOnNode(PDU_Service& pdu, const SendTarget& target, const QueryRecord& query,
                              const std::string& level, int timeoutSeconds, const QueryAnswerSink& onAnswer);

// A study answer with no text at all: a pending response that carried no identifier.
bool IsEmptyAnswer(const StudyInfo& answer);

class RemoteSearch {
 public:
  // Runs a function on the owner's thread (for a window: queued to its event loop).
  // Called from the worker; never after the RemoteSearch is gone.
  using Post = std::function<void(std::function<void()>)>;

  // The association time-outs, in seconds: the study search, the series list, the
  // retrieval of a series.
  static constexpr int kStudySearchTimeout = 120;
  static constexpr int kSeriesListTimeout = 60;
  static constexpr int kSeriesMoveTimeout = 30;
  // How long the end waits for a worker that was told to stop (it is cut off, so it
  // ends at once unless it is still resolving the node's name).
  static constexpr std::chrono::milliseconds kEndBound{2000};

  explicit RemoteSearch(Post post);
  // Aborts what runs and waits for its worker, at most kEndBound; nothing is handed
  // over any more.
  ~RemoteSearch();
  RemoteSearch(const RemoteSearch&) = delete;
  RemoteSearch& operator=(const RemoteSearch&) = delete;

  // Each starts its operation and returns at once; false, with nothing started, while
  // another one runs. `onAnswer`, `onPending` and `onEnd` run on the owner's thread.
  bool FindStudies(const SendTarget& target, const StudyInfo& query,
                   std::function<void(const StudyInfo& answer)> onAnswer,
                   std::function<void(const RemoteSearchResult& result)> onEnd);
  // The answers of a SERIES-level query for the study, in the order they came; `found`
  // is false when the query failed or was aborted (logged as GetSeries does).
  bool FindSeries(const SendTarget& target, const std::string& studyInstanceUID,
                  std::function<void(bool found, const std::vector<SeriesInfo>& answers)> onEnd);
  // The retrieval of one series to the target's calling AE title (our listener):
  // `onPending` gets the remaining sub-operations of each pending response, `onEnd`
  // whether the final response said success.
  bool MoveSeries(const SendTarget& target, const std::string& studyInstanceUID,
                  const std::string& seriesInstanceUID, std::function<void(int remaining)> onPending,
                  std::function<void(bool moved)> onEnd);

  // Ends the running operation: its association is cut now, whatever the node does,
  // and its end is handed over as a failure. Nothing when none runs.
  void Abort();
  // From the start of an operation until its end has run on the owner's thread.
  bool Running() const { return running_; }

  // What the worker of one operation sees of it.
  class Worker;

 private:
  struct Shared;
  bool Launch(std::function<std::function<void()>(Worker&)> body, std::function<void()> failed);
  void Join(std::chrono::milliseconds bound);

  Post post_;
  bool running_ = false;
  // False once this is going: a step already handed over does nothing then.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<Shared> shared_;  // of the last operation
  std::thread thread_;
};

}  // namespace vrk
