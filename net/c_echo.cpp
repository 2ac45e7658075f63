/*
 * Builds and checks the commands of a C-ECHO exchange, and holds the data set reader that the
 * C-FIND, C-MOVE and C-STORE response readers share.
 */
#include "core/log_writer.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/unique_counter.h"

namespace vrk {

// An announced data set is taken off the association even when the caller passes null, or the next
// Read would meet it where a command is due. With none announced, dataSet stays untouched.
bool ReadAnnouncedDataSet(PDU_Service& pdu, const DcmObj& command, DcmObj* dataSet) {
  if (command.GetUS(0x0000, 0x0800) == kNoDataSet) return true;
  DcmObj scratch;
  return pdu.Read(dataSet ? *dataSet : scratch);
}

bool CEcho::ReadRQ(PDU_Service*, DcmObj* command) {
  return command && command->GetUS(0x0000, 0x0100) == kCEchoRQ;
}

bool CEcho::WriteRQ(PDU_Service* pdu, const std::string& sopClassUID) {
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCEchoRQ);
  set.US(0x0110, UniqOdd());
  set.US(0x0800, kNoDataSet);
  DcmObj command = set.Finish();
  return pdu->Write(command, sopClassUID, 1);
}

bool CEcho::ReadRSP(PDU_Service* pdu) {
  DcmObj command;
  if (!pdu->Read(command) || !ReadAnnouncedDataSet(*pdu, command, nullptr)) return false;
  return command.GetUS(0x0000, 0x0100) == kCEchoRSP && command.GetUS(0x0000, 0x0900) == 0;
}

bool CEcho::WriteRSP(PDU_Service* pdu, DcmObj* request) {
  const std::string sopClassUID = request->GetString(0x0000, 0x0002);
  if (sopClassUID.empty()) return false;
  // A request that lacks element 0800 is answered as one without a data set.
  const bool typed = request->FindTag(0x0000, 0x0800) != nullptr;
  CommandSet set;
  set.UI(0x0002, sopClassUID);
  set.US(0x0100, kCEchoRSP);
  set.US(0x0120, request->GetUS(0x0000, 0x0110));
  set.US(0x0800, typed ? request->GetUS(0x0000, 0x0800) : kNoDataSet);
  set.US(0x0900, 0);
  DcmObj command = set.Finish();
  return pdu->Write(command, sopClassUID, 1);
}

}  // namespace vrk
