#include "workstation/remote_search.h"

#include "core/log_writer.h"
#include "net/service_user.h"

namespace vrk {

bool IsEmptyAnswer(const StudyInfo& answer) {
  return answer.StudyInstanceUID.empty() && answer.PatientID.empty() && answer.PatientName.empty() &&
         answer.StudyDate.empty() && answer.StudyDescription.empty() && answer.AccessionNumber.empty();
}

RemoteSearchResult SearchRemoteStudies(const std::string& callingAET, const RemoteNode& node,
                                       const StudyInfo& query, int timeoutSeconds,
                                       const StudyAnswerSink& onAnswer) {
  RemoteSearchResult result;
  PDU_Service pdu;
  pdu.dumpFlag = LogLevel.load() > 1;
  const bool opened = OpenAssociationImplicit(&pdu, callingAET, node.aet, node.host, node.port,
                                              kStudyRootFindUID, timeoutSeconds);
  QueryList list{query};
  if (opened && WriteFindRQ(&pdu, list, kStudyRootFindUID, "STUDY")) {
    list.clear();
    int status = 0xFF00;
    while (status == 0xFF00 || status == 0xFF01) {
      status = ReadFindRSP(&pdu, list, "STUDY");
      result.lastStatus = status;
      if (status != 0xFF00 && status != 0xFF01) break;
      ++result.answers;
      const StudyInfo answer = std::get<StudyInfo>(list.back());
      list.clear();
      if (!IsEmptyAnswer(answer) && !onAnswer(answer)) {
        result.aborted = true;
        break;
      }
    }
  }
  if (opened) pdu.Close();
  return result;
}

}  // namespace vrk
