/*
 * Sends DIMSE-N requests and reads their responses over the caller's PDU_Service. A writer fills
 * the caller's NCommand, builds the command set from it with the elements in ascending order, and
 * sends that before the data set. The matching reader then overwrites the command field and data
 * set type in the same NCommand with the values it expects, and ReadNRSP compares the response
 * with them. After a read, the NCommand therefore no longer describes the request.
 */
#include "net/dimse_n.h"

#include "core/dcm_tag.h"
#include "core/log_writer.h"
#include "net/command_set.h"
#include "net/dimse_c.h"
#include "net/dimse_status.h"
#include "net/unique_counter.h"

namespace vrk {

namespace {

// Null and empty count alike as no data set, so the announced type and what is sent follow from
// one test.
bool HasElements(const DcmObj* dataSet) { return dataSet && dataSet->Count() > 0; }

void Fill(NCommand& command, uint16_t field, uint16_t dataSetType, uint16_t action) {
  command.CommandField = field;
  command.MessageID = UniqOdd();
  command.CommandDataSetType = dataSetType;
  command.ActionTypeID = action;
}

// The last argument of Write is 1 for the command set and 0 for the data set. The data set is
// dereferenced only when withDataSet is true, so it may be null otherwise.
bool Send(PDU_Service* pdu, DcmObj& command, DcmObj* dataSet, bool withDataSet, const std::string& classUID) {
  if (!pdu || !pdu->Write(command, classUID, 1)) return false;
  return !withDataSet || pdu->Write(*dataSet, classUID, 0);
}

}  // namespace

bool WriteNCreateRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                    const std::string& classUID) {
  // A data set announced and never sent would leave the provider waiting for it.
  const bool withDataSet = HasElements(dataSet);
  Fill(command, 0x0140, withDataSet ? kDataSetPresent : kNoDataSet, 0);
  CommandSet set;
  set.UI(0x0002, classUID);
  set.US(0x0100, command.CommandField);
  set.US(0x0110, command.MessageID);
  set.US(0x0800, command.CommandDataSetType);
  // An empty instance UID is left out: sent empty, some providers take the empty value
  // as the UID of the new instance.
  if (!instanceUID.empty()) set.UI(0x1000, instanceUID);
  DcmObj message = set.Finish();
  return Send(pdu, message, dataSet, withDataSet, classUID);
}

bool WriteNRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
              const std::string& classUID) {
  // These requests address an existing instance, so its class and UID go into 0x0003 and 0x1001,
  // where N-CREATE uses 0x0002 and 0x1000.
  CommandSet set;
  set.UI(0x0003, classUID);
  set.US(0x0100, command.CommandField);
  set.US(0x0110, command.MessageID);
  set.US(0x0800, command.CommandDataSetType);
  set.UI(0x1001, instanceUID);
  if (command.ActionTypeID != 0) set.US(0x1008, command.ActionTypeID);
  DcmObj message = set.Finish();
  // What is sent depends on the data set itself, not on CommandDataSetType: a direct caller must
  // have set that field to match, as the writers below do with Fill.
  return Send(pdu, message, dataSet, HasElements(dataSet), classUID);
}

bool WriteNSetRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                 const std::string& classUID) {
  Fill(command, 0x0120, HasElements(dataSet) ? kDataSetPresent : kNoDataSet, 0);
  return WriteNRQ(command, pdu, dataSet, instanceUID, classUID);
}

bool WriteNActionRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                    const std::string& classUID, uint16_t actionTypeID) {
  Fill(command, 0x0130, HasElements(dataSet) ? kDataSetPresent : kNoDataSet, actionTypeID);
  return WriteNRQ(command, pdu, dataSet, instanceUID, classUID);
}

bool WriteNDeleteRQ(NCommand& command, PDU_Service* pdu, const std::string& instanceUID,
                    const std::string& classUID) {
  Fill(command, 0x0150, kNoDataSet, 0);
  return WriteNRQ(command, pdu, nullptr, instanceUID, classUID);
}

bool ReadNRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, std::string& instanceUID) {
  if (!pdu) return false;
  DcmObj response;
  if (!pdu->Read(response)) return false;
  // A response carries the request's command field with the top bit set: 0x0140 is answered by
  // 0x8140. Any other message ends the read before its status is looked at.
  if (response.GetUS(0x0000, 0x0100) != command.CommandField) return false;
  const uint16_t status = response.GetUS(0x0000, 0x0900);
  // A warning still did what was asked: a printer that warns has printed the film.
  if (IsNWarning(status)) {
    WriteLog("WARNING, ReadNRSP, status == 0x" + Hex4(status));
  } else if (status != 0) {
    WriteLog("ERROR, ReadNRSP, status == 0x" + Hex4(status));
    return false;
  }
  // A refused request has returned above, which leaves the caller's instanceUID as it was.
  instanceUID = response.GetString(0x0000, 0x1000);
  // ReadExpected has put kNoDataSet into the command, so equal types mean that nothing follows.
  // With any other type the data set must be taken off the connection, even when dataSet is null,
  // or the next read would meet it instead of a command set.
  if (response.GetUS(0x0000, 0x0800) == command.CommandDataSetType) return true;
  return ReadAnnouncedDataSet(*pdu, response, dataSet);
}

namespace {

bool ReadExpected(NCommand& command, uint16_t field, PDU_Service* pdu, DcmObj* dataSet, std::string& instanceUID) {
  command.CommandField = field;
  command.CommandDataSetType = kNoDataSet;
  return ReadNRSP(command, pdu, dataSet, instanceUID);
}

}  // namespace

bool ReadNCreateRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, std::string& instanceUID) {
  return ReadExpected(command, 0x8140, pdu, dataSet, instanceUID);
}

bool ReadNSetRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet) {
  // The readers without an instanceUID parameter still need a string for ReadNRSP to fill.
  std::string dropped;
  return ReadExpected(command, 0x8120, pdu, dataSet, dropped);
}

bool ReadNActionRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet) {
  std::string dropped;
  return ReadExpected(command, 0x8130, pdu, dataSet, dropped);
}

bool ReadNDeleteRSP(NCommand& command, PDU_Service* pdu) {
  std::string dropped;
  return ReadExpected(command, 0x8150, pdu, nullptr, dropped);
}

}  // namespace vrk
