/*
 * Carries C-STORE in both roles: WriteRQ sends a command and then the object, and ReadRSP fetches
 * the status. On the receiving side ReadRQ checks the command and reads the object, and WriteRSP
 * answers with the request's own UIDs and message ID. The caller supplies the class UID, while the
 * instance UID comes from the object itself.
 */
#include "core/log_writer.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/dimse_status.h"
#include "net/unique_counter.h"

namespace vrk {

bool CStore::ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* dataSet) {
  if (!command || command->Count() == 0) {
    WriteLog("ERROR, CStore::ReadRQ, DCO->Count == 0");
    return false;
  }
  if (command->GetUS(0x0000, 0x0100) != kCStoreRQ) {
    WriteLog("ERROR, CStore::ReadRQ, not a C-Store RQ");
    return false;
  }
  if (command->GetUS(0x0000, 0x0800) == kNoDataSet) {
    WriteLog("ERROR, CStore::ReadRQ, C-Store Request without data section");
    return false;
  }
  // With a null pdu or dataSet the object is not read; a later Read on the association has to take
  // it before the next command.
  if (!pdu || !dataSet) return true;
  return pdu->Read(*dataSet);
}

bool CStore::WriteRQ(PDU_Service* pdu, DcmObj* dataSet, const std::string& sopClassUID,
                     const MoveOriginator& originator) {
  const std::string sopInstanceUID = dataSet->GetString(0x0008, 0x0018);
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCStoreRQ);
  set.US(0x0110, UniqOdd());
  set.US(0x0700, 0);
  set.US(0x0800, kDataSetPresent);
  // An object without an instance UID is still sent, but CStore::WriteRSP would refuse to answer
  // such a request.
  if (!sopInstanceUID.empty()) set.UI(0x1000, sopInstanceUID);
  // Only a store made on behalf of a C-MOVE names its originator; an empty AE title leaves out
  // both elements, whatever messageID holds.
  if (!originator.aeTitle.empty()) {
    set.AE(0x1030, originator.aeTitle);
    set.US(0x1031, originator.messageID);
  }
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1)) {
    WriteLog("ERROR, CStore::WriteRQ, PDU->Write DCO failed");
    return false;
  }
  return pdu->Write(*dataSet, sopClassUID, 0);
}

int CStore::ReadRSP(PDU_Service* pdu) {
  DcmObj command;
  if (!pdu->Read(command)) {
    WriteLog("ERROR, CStore::ReadRSP, PDU->Read DCO failed");
    return -1;
  }
  if (command.GetUS(0x0000, 0x0100) != kCStoreRSP) {
    WriteLog("ERROR, CStore::ReadRSP, not a C-Store RSP");
    // The separate code lets a caller tell an unexpected command from a failed read, which gives
    // -1.
    return -2;
  }
  if (!ReadAnnouncedDataSet(*pdu, command, nullptr)) return -1;
  const int status = command.GetUS(0x0000, 0x0900);
  // A warning changes only the log word. The caller still gets the nonzero status, in decimal in
  // the log: 0xA700 appears as 42752.
  if (status != 0)
    WriteLog(std::string(IsStoreWarning(status) ? "WARNING" : "ERROR") + ", CStore::ReadRSP, status == " +
             std::to_string(status));
  return status;
}

bool CStore::WriteRSP(PDU_Service* pdu, DcmObj* request, uint16_t status) {
  if (!request) {
    WriteLog("ERROR, CStore::WriteRSP, DCO is NULL");
    return false;
  }
  const std::string sopClassUID = request->GetString(0x0000, 0x0002);
  const std::string sopInstanceUID = request->GetString(0x0000, 0x1000);
  if (sopClassUID.empty()) {
    WriteLog("ERROR, CStore::WriteRSP, SOP Class UID is empty");
    return false;
  }
  if (sopInstanceUID.empty()) {
    WriteLog("ERROR, CStore::WriteRSP, SOP Instance UID is empty");
    return false;
  }
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCStoreRSP);
  // The response points back to the request by its message ID: request 7 is answered with 7 in
  // element 0120.
  set.US(0x0120, request->GetUS(0x0000, 0x0110));
  set.US(0x0800, kNoDataSet);
  set.US(0x0900, status);
  set.UI(0x1000, sopInstanceUID);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1)) {
    WriteLog("ERROR, CStore::WriteRSP, PDU->Write for DCOR failed");
    return false;
  }
  return true;
}

}  // namespace vrk
