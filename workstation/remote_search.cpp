#include "workstation/remote_search.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>

#include "core/log_writer.h"
#include "net/service_user.h"
#include "net/socket.h"

namespace vrk {

namespace {

bool IsPending(int status) { return status == 0xFF00 || status == 0xFF01; }

}  // namespace

bool IsEmptyAnswer(const StudyInfo& answer) {
  return answer.StudyInstanceUID.empty() && answer.PatientID.empty() && answer.PatientName.empty() &&
         answer.StudyDate.empty() && answer.StudyDescription.empty() && answer.AccessionNumber.empty();
}

RemoteSearchResult FindOnNode(PDU_Service& pdu, const SendTarget& target, const QueryRecord& query,
                              const std::string& level, int timeoutSeconds, const QueryAnswerSink& onAnswer) {
  RemoteSearchResult result;
  pdu.dumpFlag = LogLevel.load() > 1;
  const bool opened = OpenAssociationImplicit(&pdu, target.callingAET, target.calledAET, target.host, target.port,
                                              kStudyRootFindUID, timeoutSeconds);
  QueryList list{query};
  if (opened && WriteFindRQ(&pdu, list, kStudyRootFindUID, level)) {
    list.clear();
    for (int status = 0xFF00; IsPending(status);) {
      status = ReadFindRSP(&pdu, list, level);
      result.lastStatus = status;
      if (!IsPending(status)) break;
      ++result.answers;
      if (list.empty()) continue;
      const QueryRecord answer = std::move(list.back());
      list.clear();
      if (!onAnswer(answer)) {
        result.aborted = true;
        break;
      }
    }
  }
  if (opened) pdu.Close();
  return result;
}

// What the owner and the worker of one operation share.
struct RemoteSearch::Shared {
  std::mutex lock;
  std::condition_variable ended;
  Post post;                   // cleared when the owner goes
  std::shared_ptr<bool> alive;  // the owner's: false once it is going
  Socket* socket = nullptr;     // the association the worker waits on
  bool aborted = false;
  bool finished = false;  // the worker's body has returned
};

class RemoteSearch::Worker {
 public:
  explicit Worker(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  bool Aborted() const {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->aborted;
  }
  // Hands a step to the owner's thread, unless the owner is gone; a step that runs
  // after its owner began to go does nothing.
  void Deliver(std::function<void()> step) const {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    if (!shared_->post) return;
    shared_->post([alive = shared_->alive, step = std::move(step)] {
      if (*alive) step();
    });
  }
  // The association that an abort cuts; an abort that came first cuts it at once.
  void Watch(Socket* socket) const {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->socket = socket;
    if (socket != nullptr && shared_->aborted) socket->Interrupt();
  }

 private:
  std::shared_ptr<Shared> shared_;
};

namespace {

// The association of an operation, watched for an abort while it lives: the watch ends
// before the association closes its socket.
class WatchedAssociation {
 public:
  explicit WatchedAssociation(const RemoteSearch::Worker& worker) : worker_(worker) {
    worker_.Watch(pdu.GetSocket());
  }
  ~WatchedAssociation() { worker_.Watch(nullptr); }
  WatchedAssociation(const WatchedAssociation&) = delete;
  WatchedAssociation& operator=(const WatchedAssociation&) = delete;

  PDU_Service pdu;

 private:
  const RemoteSearch::Worker& worker_;
};

}  // namespace

RemoteSearch::RemoteSearch(Post post) : post_(std::move(post)) {}

RemoteSearch::~RemoteSearch() {
  *alive_ = false;
  if (!shared_) return;
  {
    const std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->post = nullptr;
  }
  Abort();
  Join(kEndBound);
}

void RemoteSearch::Abort() {
  if (!shared_) return;
  const std::lock_guard<std::mutex> guard(shared_->lock);
  if (shared_->finished) return;
  shared_->aborted = true;
  if (shared_->socket != nullptr) shared_->socket->Interrupt();
}

void RemoteSearch::Join(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return;
  bool finished = false;
  {
    std::unique_lock<std::mutex> guard(shared_->lock);
    finished = shared_->ended.wait_for(guard, bound, [this] { return shared_->finished; });
  }
  if (finished) {
    thread_.join();
    return;
  }
  // Still resolving the node's name: it touches nothing but what it shares, and hands
  // nothing over any more.
  WriteLog("WARNING, RemoteSearch, a search on a remote node still runs at the end");
  thread_.detach();
}

// Runs `body` on a new worker; the step it returns (or, when it failed, `failed`) is
// the operation's end, handed over last. Its owner side marks the operation ended
// before the caller's end runs, so that the end may start the next one.
bool RemoteSearch::Launch(std::function<std::function<void()>(Worker&)> body, std::function<void()> failed) {
  if (running_) return false;
  Join(kEndBound);  // the last operation's worker, which has ended
  auto shared = std::make_shared<Shared>();
  shared->post = post_;
  shared->alive = alive_;
  // Runs only while this lives (Deliver sees to it).
  const auto end = [this](std::function<void()> step) {
    return [this, step = std::move(step)] {
      running_ = false;
      step();
    };
  };
  try {
    thread_ = std::thread([shared, body = std::move(body), failed = std::move(failed), end] {
      Worker worker(shared);
      std::function<void()> step;
      try {
        step = body(worker);
      } catch (const std::exception& e) {
        WriteLog(std::string("ERROR, RemoteSearch, ") + e.what());
      }
      worker.Deliver(end(step ? std::move(step) : failed));
      const std::lock_guard<std::mutex> guard(shared->lock);
      shared->finished = true;
      shared->ended.notify_all();
    });
  } catch (const std::system_error& e) {
    WriteLog(std::string("ERROR, couldn't start a thread: ") + e.what());
    return false;
  }
  shared_ = std::move(shared);
  running_ = true;
  return true;
}

bool RemoteSearch::FindStudies(const SendTarget& target, const StudyInfo& query,
                               std::function<void(const StudyInfo& answer)> onAnswer,
                               std::function<void(const RemoteSearchResult& result)> onEnd) {
  auto answerSink = std::make_shared<std::function<void(const StudyInfo&)>>(std::move(onAnswer));
  return Launch(
      [target, query, answerSink, onEnd](Worker& worker) -> std::function<void()> {
        WatchedAssociation association(worker);
        RemoteSearchResult result = FindOnNode(
            association.pdu, target, query, "STUDY", kStudySearchTimeout, [&](const QueryRecord& record) {
              const StudyInfo& answer = std::get<StudyInfo>(record);
              if (!IsEmptyAnswer(answer)) worker.Deliver([answerSink, answer] { (*answerSink)(answer); });
              return !worker.Aborted();
            });
        result.aborted = result.aborted || worker.Aborted();
        return [onEnd, result] { onEnd(result); };
      },
      [onEnd] { onEnd(RemoteSearchResult{}); });
}

bool RemoteSearch::FindSeries(const SendTarget& target, const std::string& studyInstanceUID,
                              std::function<void(bool found, const std::vector<SeriesInfo>& answers)> onEnd) {
  return Launch(
      [target, studyInstanceUID, onEnd](Worker& worker) -> std::function<void()> {
        WatchedAssociation association(worker);
        SeriesInfo key;
        key.StudyInstanceUID = studyInstanceUID;
        std::vector<SeriesInfo> answers;
        const RemoteSearchResult result = FindOnNode(association.pdu, target, key, "SERIES", kSeriesListTimeout,
                                                     [&](const QueryRecord& record) {
                                                       answers.push_back(std::get<SeriesInfo>(record));
                                                       return !worker.Aborted();
                                                     });
        const bool found = result.Succeeded() && !worker.Aborted();
        if (!found) {
          LogSeriesQueryFailed(target.calledAET, studyInstanceUID);
          answers.clear();
        }
        return [onEnd, found, answers] { onEnd(found, answers); };
      },
      [onEnd] { onEnd(false, {}); });
}

bool RemoteSearch::MoveSeries(const SendTarget& target, const std::string& studyInstanceUID,
                              const std::string& seriesInstanceUID, std::function<void(int remaining)> onPending,
                              std::function<void(bool moved)> onEnd) {
  return Launch(
      [=](Worker& worker) -> std::function<void()> {
        WatchedAssociation association(worker);
        PDU_Service& pdu = association.pdu;
        pdu.dumpFlag = LogLevel.load() > 1;
        int status = -1;
        if (OpenAssociationImplicit(&pdu, target.callingAET, target.calledAET, target.host, target.port,
                                    kStudyRootMoveUID, kSeriesMoveTimeout)) {
          SeriesInfo key;
          key.SeriesInstanceUID = seriesInstanceUID;
          key.StudyInstanceUID = studyInstanceUID;
          QueryList list{key};
          // The move destination is the calling AE title: our own listener.
          if (WriteMoveRQ(&pdu, list, kStudyRootMoveUID, "SERIES", target.callingAET)) {
            status = 0xFF00;
            while (IsPending(status) && !worker.Aborted()) {
              int remaining = 0;
              status = ReadMoveRSP(&pdu, remaining);
              if (remaining > 0) worker.Deliver([onPending, remaining] { onPending(remaining); });
            }
          }
          pdu.Close();
        }
        const bool moved = status == 0 && !worker.Aborted();
        return [onEnd, moved] { onEnd(moved); };
      },
      [onEnd] { onEnd(false); });
}

}  // namespace vrk
