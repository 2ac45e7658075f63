/*
 * Carries C-FIND in both roles: the requester calls WriteRQ and then ReadRSP once per response,
 * the provider calls ReadRQ and then WriteRSP. Commands go to Write with 1 as the third argument,
 * identifiers after them with 0. Each response takes its class UID and message ID from the
 * request, so the request command must stay intact until the last one is written.
 */
#include "core/log_writer.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/unique_counter.h"

namespace vrk {

bool CFind::ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* identifier) {
  if (!command || command->Count() == 0) {
    WriteLog("ERROR, CFind::ReadRQ, DCO->Count() is zero");
    return false;
  }
  if (command->GetUS(0x0000, 0x0100) != kCFindRQ) {
    WriteLog("ERROR, CFind::ReadRQ, DCO is not C-Find");
    return false;
  }
  if (command->GetUS(0x0000, 0x0800) == kNoDataSet) {
    WriteLog("ERROR, CFind::ReadRQ, DCO with no data section");
    return false;
  }
  // The caller has already read the command; without a pdu or an identifier only that command is
  // checked, and the data set is not read.
  if (!pdu || !identifier) return true;
  return pdu->Read(*identifier);
}

bool CFind::WriteRQ(PDU_Service* pdu, DcmObj* identifier, const std::string& sopClassUID) {
  if (!pdu) {
    WriteLog("ERROR, CFind::WriteRQ, PDU is NULL");
    return false;
  }
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCFindRQ);
  set.US(0x0110, UniqOdd());
  set.US(0x0700, 0);
  set.US(0x0800, kDataSetPresent);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1)) {
    WriteLog("ERROR, CFind::WriteRQ, PDU->Write failed!");
    return false;
  }
  if (!identifier || identifier->Count() == 0) return true;
  return pdu->Write(*identifier, sopClassUID, 0);
}

int CFind::ReadRSP(PDU_Service* pdu, DcmObj* identifier) {
  DcmObj command;
  if (!pdu->Read(command)) {
    WriteLog("ERROR, CFind::ReadRSP, PDU->Read Failed!");
    return -1;
  }
  if (command.GetUS(0x0000, 0x0100) != kCFindRSP) {
    WriteLog("ERROR, CFind::ReadRSP, DCO not C-Find");
    return -1;
  }
  // Taking the data set here leaves the next call at the next command. When none follows,
  // identifier keeps what it held before.
  if (!ReadAnnouncedDataSet(*pdu, command, identifier)) return -1;
  // A 16-bit status cannot collide with the -1 of a failure: 0xFF00 comes back as 65280.
  return command.GetUS(0x0000, 0x0900);
}

bool CFind::WriteRSP(PDU_Service* pdu, DcmObj* request, DcmObj* identifier, uint16_t status) {
  if (!pdu) {
    WriteLog("ERROR, CFind::WriteRSP, PDU==NULL");
    return false;
  }
  if (!request) {
    WriteLog("ERROR, CFind::WriteRSP, DCO==NULL");
    return false;
  }
  const std::string sopClassUID = request->GetString(0x0000, 0x0002);
  if (sopClassUID.empty()) {
    WriteLog("ERROR, CFind::WriteRSP, SOPClassUID.Length==0");
    return false;
  }
  // A null or empty identifier gives a response of the command alone, as a refused query needs.
  const bool withIdentifier = identifier && identifier->Count() > 0;
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCFindRSP);
  set.US(0x0120, request->GetUS(0x0000, 0x0110));
  set.US(0x0800, withIdentifier ? kDataSetPresent : kNoDataSet);
  set.US(0x0900, status);
  DcmObj command = set.Finish();
  if (!pdu->Write(command, sopClassUID, 1, withIdentifier)) {
    WriteLog("ERROR, CFind::WriteRSP, Failed PDU->Write DCOR");
    return false;
  }
  return !withIdentifier || pdu->Write(*identifier, sopClassUID, 0);
}

}  // namespace vrk
