/*
 * Carries C-MOVE in both roles, with the same split into command and identifier as C-FIND. The
 * requester names the AE that is to receive the objects and then calls ReadRSP for each response.
 * The provider checks the request with ReadRQ and reports progress through WriteRSP, whose four
 * sub-operation counts ReadRSP unpacks at the other end.
 */
#include "core/log_writer.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/unique_counter.h"

namespace vrk {

bool CMove::ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* identifier) {
  if (!command || command->Count() == 0) {
    WriteLog("ERROR, CMove:ReadRQ, DCO is NULL");
    return false;
  }
  if (command->GetUS(0x0000, 0x0100) != kCMoveRQ) {
    WriteLog("ERROR, CMove:ReadRQ, Not a CMove");
    return false;
  }
  if (command->GetUS(0x0000, 0x0800) == kNoDataSet) {
    WriteLog("ERROR, CMove:ReadRQ, C-Move request, but no data section");
    return false;
  }
  // As in CFind::ReadRQ, a null pdu or identifier limits the call to checking a command that was
  // read earlier.
  if (!pdu || !identifier) return true;
  return pdu->Read(*identifier);
}

bool CMove::WriteRQ(PDU_Service* pdu, DcmObj* identifier, const std::string& sopClassUID,
                    const std::string& moveDestination) {
  if (!pdu) {
    WriteLog("ERROR, CMove:WriteRQ, PDU is NULL");
    return false;
  }
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCMoveRQ);
  set.US(0x0110, UniqOdd());
  set.AE(0x0600, moveDestination);
  set.US(0x0700, 0);
  set.US(0x0800, kDataSetPresent);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1)) {
    WriteLog("ERROR, CMove:WriteRQ, PDU->Write failed!");
    return false;
  }
  return !identifier || pdu->Write(*identifier, sopClassUID, 0);
}

// Handles one response and returns its status, or -1 on failure. When a command arrived but is of
// another type, or its data set cannot be read, remaining becomes -1 too. counts may be null and
// is filled only after the whole response has been read.
int CMove::ReadRSP(PDU_Service* pdu, DcmObj* identifier, int& remaining, SubOperations* counts) {
  DcmObj command;
  if (!pdu->Read(command)) {
    WriteLog("ERROR, CMove:ReadRSP, PDU->Read failed!");
    return -1;
  }
  if (command.GetUS(0x0000, 0x0100) != kCMoveRSP) {
    WriteLog("ERROR, CMove:ReadRSP, Not a CMove RSP");
    WriteLog("ERROR, CMove:ReadRSP, PDU->Read failed");
    remaining = -1;
    return -1;
  }
  if (!ReadAnnouncedDataSet(*pdu, command, identifier)) {
    WriteLog("ERROR, CMove:ReadRSP, PDU->Read failed");
    remaining = -1;
    return -1;
  }
  // A response with 3, 5, 1 and 0 in elements 1020 to 1023 gives remaining 3, and counts of 3
  // remaining, 5 completed, 1 failed and 0 warnings.
  remaining = command.GetUS(0x0000, 0x1020);
  if (counts) {
    counts->remaining = command.GetUS(0x0000, 0x1020);
    counts->completed = command.GetUS(0x0000, 0x1021);
    counts->failed = command.GetUS(0x0000, 0x1022);
    counts->warning = command.GetUS(0x0000, 0x1023);
  }
  return command.GetUS(0x0000, 0x0900);
}

bool CMove::WriteRSP(PDU_Service* pdu, DcmObj* request, uint16_t status, const SubOperations& counts) {
  if (!pdu) {
    WriteLog("ERROR, CMove::WriteRSP, PDU is NULL");
    return false;
  }
  if (!request) {
    WriteLog("ERROR, CMove::WriteRSP, DCO is NULL");
    return false;
  }
  // The class UID goes into the response and on to Write, so a request without one gets no answer
  // and the call returns false before sending.
  const std::string sopClassUID = request->GetString(0x0000, 0x0002);
  if (sopClassUID.empty()) {
    WriteLog("ERROR, CMove::WriteRSP, SOPClassUID is empty");
    return false;
  }
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCMoveRSP);
  set.US(0x0120, request->GetUS(0x0000, 0x0110));
  // No identifier follows the response, so failed objects are reported by number and not by UID.
  set.US(0x0800, kNoDataSet);
  set.US(0x0900, status);
  // The peer follows the retrieval by these counts, and learns from the final response
  // how many objects did not arrive.
  set.US(0x1020, counts.remaining);
  set.US(0x1021, counts.completed);
  set.US(0x1022, counts.failed);
  set.US(0x1023, counts.warning);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1)) {
    WriteLog("ERROR, CMove::WriteRSP, PDU->Write");
    return false;
  }
  return true;
}

}  // namespace vrk
