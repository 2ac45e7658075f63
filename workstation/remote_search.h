#pragma once
// The remote study search without the window: one Study Root C-FIND at the STUDY
// level on an association of its own, each answer handed to the caller as it arrives.
// The caller lets its window work between answers and says when to stop (Abort!); no
// cancel request is sent: the search stops reading and releases the association.
#include <functional>
#include <string>

#include "studydb/records.h"

namespace vrk {

struct RemoteNode {
  std::string aet, host, port;
};

struct RemoteSearchResult {
  // The last status read: 0 success, 0xFF00/0xFF01 pending (stopped early), another
  // failure status, or -1 when the association, the request or a read failed.
  int lastStatus = -1;
  int answers = 0;  // pending responses read
  bool aborted = false;
  bool Succeeded() const { return lastStatus == 0; }
};

// Called with each answer that carries an identifier; returns false to stop reading.
using StudyAnswerSink = std::function<bool(const StudyInfo& answer)>;

RemoteSearchResult SearchRemoteStudies(const std::string& callingAET, const RemoteNode& node,
                                       const StudyInfo& query, int timeoutSeconds,
                                       const StudyAnswerSink& onAnswer);

// A study answer with no text at all: a pending response that carried no identifier.
bool IsEmptyAnswer(const StudyInfo& answer);

}  // namespace vrk
