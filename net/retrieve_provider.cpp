// The retrieve provider: Study Root C-MOVE to a destination of the server table, over
// storage sub-associations that we open, with the counts of the whole retrieve in every
// response.
#include <algorithm>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "net/dimse_c.h"
#include "net/dimse_status.h"
#include "net/providers.h"
#include "net/remote_nodes.h"
#include "net/retrieve_plan.h"
#include "net/service_user.h"
#include "studydb/log_text.h"

namespace vrk {

namespace {

// One retrieve in progress: the request it answers, where the objects go, the counts.
struct Retrieve {
  PDU_Service* pdu;
  DcmObj* command;
  std::string ownAET;
  RemoteNode destination;
  int timeoutSeconds;
  ThreadGroup::Member* member;
  MoveOriginator originator;
  SubOperations counts;
};

bool Answer(Retrieve& retrieve, uint16_t status) {
  return CMove::WriteRSP(retrieve.pdu, retrieve.command, status, retrieve.counts);
}

// A request that cannot be carried out is answered with its failure status, and the
// association goes on; true when the answer was written.
bool AnswerFailure(PDU_Service* pdu, DcmObj* command, uint16_t status, const std::string& line) {
  WriteLog(line);
  return CMove::WriteRSP(pdu, command, status, {});
}

// Counts one sub-operation and reports it; false when the requester can no longer be
// told (the retrieve ends).
bool Report(Retrieve& retrieve, int storeStatus) {
  --retrieve.counts.remaining;
  if (storeStatus >= 0 && IsStoreSuccess(storeStatus)) {
    if (IsStoreWarning(storeStatus)) ++retrieve.counts.warning;
    else ++retrieve.counts.completed;
  } else {
    ++retrieve.counts.failed;
  }
  if (Answer(retrieve, kMovePending)) return true;
  WriteLog("ERROR, FileMove, cmoveWriteRSP");
  return false;
}

// Sends one object on the sub-association; the C-STORE status, or -1 when it was not
// sent or not answered.
int FileMove(PDU_Service* sub, Retrieve& retrieve, const MoveObject& object) {
  DcmObj dataSet;
  if (object.path.empty() || !dataSet.Read(object.path)) {
    WriteLog("ERROR, FileMove, reading file: " + object.path);
    return -1;
  }
  if (WriteStoreRQ(sub, dataSet, Trim(dataSet.GetString(0x0008, 0x0016)), retrieve.originator) != 0) {
    WriteLog("ERROR, FileMove, WriteStoreRQ");
    return -1;
  }
  const int status = ReadStoreRSP(sub);
  if (status < 0 || !IsStoreSuccess(status)) {
    WriteLog("ERROR, FileMove, ReadStoreRQ");
    return status < 0 ? -1 : status;
  }
  return status;
}

// The SOP class and transfer syntax of each object of the series that can be read,
// from its header: the proposal holds every syntax the objects are held in, so that
// each goes as it is held where the destination takes that.
std::vector<StorageObjectKind> KindsOf(const MoveSeries& series) {
  std::vector<StorageObjectKind> kinds;
  for (const MoveObject& object : series.objects) {
    if (object.path.empty()) continue;
    DcmObj header;
    if (!ReadHeader(header, object.path)) {
      WriteLog("ERROR, SeriesMove, Couldn't read file: " + object.path);
      continue;
    }
    const std::string sopClass = Trim(header.GetString(0x0008, 0x0016));
    if (sopClass.empty()) {
      WriteLog("ERROR, SeriesMove, SOPClassUID is empty, " + object.path);
      continue;
    }
    kinds.push_back({sopClass, header.transferSyntax});
  }
  return kinds;
}

// Every object of one series over one sub-association. False when the requester can no
// longer be told.
bool SeriesMove(Retrieve& retrieve, const MoveSeries& series) {
  const std::vector<StorageObjectKind> kinds = KindsOf(series);
  PDU_Service sub;
  sub.dumpFlag = LogLevel.load() > 1;
  const WatchedConnection watched(retrieve.member, sub.GetSocket());
  const RemoteNode& node = retrieve.destination;
  const bool open = !kinds.empty() && OpenStorageAssociation(&sub, retrieve.ownAET, node.aeTitle, node.host,
                                                             node.port, kinds, retrieve.timeoutSeconds);
  if (!open && !kinds.empty())
    WriteLog("ERROR, SeriesMove, STORE SCU Association Failed! AET: " + node.aeTitle + ", IP: " + node.host +
             ", Port: " + node.port);
  bool sent = false;
  for (const MoveObject& object : series.objects) {
    if (retrieve.member && retrieve.member->StopRequested()) break;
    const int status = open ? FileMove(&sub, retrieve, object) : -1;
    if (status >= 0 && IsStoreSuccess(status)) {
      sent = true;
      if (LogLevel.load() > 0) WriteLog("INFO, SeriesMove, IMAGE Move OK! " + object.path);
    } else {
      WriteLog("ERROR, SeriesMove, IMAGE Move Failed! " + (object.path.empty() ? LogSafe(object.sopInstanceUID) : object.path));
    }
    if (!Report(retrieve, status)) return false;
  }
  if (open) sub.Close();
  if (LogLevel.load() > 0 && sent)
    WriteLog("INFO, CMOVESCP, SERIES Move Ok! " + LogSafe(series.studyInstanceUID) + ", " +
             LogSafe(series.seriesInstanceUID));
  return true;
}

// The final status from what happened: nothing found or a failed query is a failure,
// some failed sub-operations a warning, all failed a refusal.
uint16_t FinalStatus(const MovePlan& plan, const SubOperations& counts) {
  if (plan.queryFailed) return kMoveUnableToCalculateMatches;
  if (plan.Total() == 0) return kMoveNothingToSend;
  if (counts.failed == 0) return 0x0000;
  if (counts.completed + counts.warning == 0) return kMoveUnableToPerformSubOperations;
  return kMoveSomeFailed;
}

bool Carry(Retrieve& retrieve, const MovePlan& plan, const std::string& level) {
  const size_t total = plan.Total();
  retrieve.counts.remaining = static_cast<uint16_t>(std::min<size_t>(total, 0xFFFF));
  for (const MoveSeries& series : plan.series)
    if (!SeriesMove(retrieve, series)) return false;
  // What a stop left unsent did not arrive: it counts as failed.
  retrieve.counts.failed = static_cast<uint16_t>(retrieve.counts.failed + retrieve.counts.remaining);
  retrieve.counts.remaining = 0;
  const uint16_t status = FinalStatus(plan, retrieve.counts);
  if (status == kMoveNothingToSend) WriteLog("ERROR, CMOVESCP, " + level + " Move Failed! nothing to send");
  else if (status != 0) WriteLog("ERROR, CMOVESCP, " + level + " Move Failed!");
  return Answer(retrieve, status);
}

}  // namespace

bool CMOVESCP(PDU_Service* pdu, DcmObj* command, const std::string& ownAET, int timeoutSeconds,
              ThreadGroup::Member* member) {
  DcmObj identifier;
  if (!CMove::ReadRQ(pdu, command, &identifier)) {
    WriteLog("ERROR, CMOVESCP, cmove.ReadRQ failed!");
    return false;
  }
  const std::string level = identifier.GetString(0x0008, 0x0052);
  if (level.empty())
    return AnswerFailure(pdu, command, kMoveIdentifierMismatch, "ERROR, CMOVESCP, QueryLevel length is = 0");
  const std::string destination = Trim(command->GetString(0x0000, 0x0600));
  if (destination.empty())
    return AnswerFailure(pdu, command, kMoveDestinationUnknown, "ERROR, CMOVESCP, destAET length is = 0");
  Retrieve retrieve{pdu, command, ownAET, {}, timeoutSeconds, member, {}, {}};
  if (!FindRemoteNode(destination, retrieve.destination))
    return AnswerFailure(pdu, command, kMoveDestinationUnknown,
                         "ERROR, CMOVESCP, couldn't match any AET with: " + LogSafe(destination));
  retrieve.originator = {Trim(pdu->assocAC.callingApTitle), command->GetUS(0x0000, 0x0110)};

  const std::string study = Trim(identifier.GetString(0x0020, 0x000D));
  const std::string series = Trim(identifier.GetString(0x0020, 0x000E));
  const std::string sop = Trim(identifier.GetString(0x0008, 0x0018));
  MovePlan plan;
  if (level == "STUDY") {
    PlanStudies(identifier, plan);
  } else if (level == "SERIES") {
    if (study.empty())
      return AnswerFailure(pdu, command, kMoveIdentifierMismatch, "ERROR, CMOVESCP, StudyUID length = 0");
    PlanSeries(identifier, study, plan);
  } else if (level == "IMAGE") {
    if (study.empty() || series.empty() || sop.empty())
      return AnswerFailure(pdu, command, kMoveIdentifierMismatch, "ERROR, CMOVESCP, UID Length = 0");
    if (!PlanImages(study, series, sop, plan))
      return AnswerFailure(pdu, command, kMoveIdentifierMismatch, "ERROR, CMOVESCP, UID is not a valid UID");
  } else {
    return AnswerFailure(pdu, command, kMoveUnableToProcess,
                         "ERROR, CMOVESCP, Unknown Query Level: " + LogSafe(level));
  }
  return Carry(retrieve, plan, level);
}

}  // namespace vrk
