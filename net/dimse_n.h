#pragma once
// The DIMSE-N requests the system sends as a print service user (N-CREATE, N-SET,
// N-ACTION, N-DELETE) and the reader of their responses.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "net/pdu_service.h"

namespace vrk {

// The header of one DIMSE-N exchange, filled by a request writer and read back by the
// matching response reader.
struct NCommand {
  uint16_t CommandField = 0;
  uint16_t MessageID = 0;
  uint16_t CommandDataSetType = 0;
  uint16_t ActionTypeID = 0;  // written as (0000,1008) only when not 0
};

// N-CREATE: with no data set, or an empty one, the command says "no data set"; an
// empty instance UID is left out (the provider then chooses it and returns it).
bool WriteNCreateRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                    const std::string& classUID);
bool ReadNCreateRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, std::string& instanceUID);
bool WriteNSetRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                 const std::string& classUID);
bool ReadNSetRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet);
bool WriteNActionRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
                    const std::string& classUID, uint16_t actionTypeID);
bool ReadNActionRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet);
bool WriteNDeleteRQ(NCommand& command, PDU_Service* pdu, const std::string& instanceUID,
                    const std::string& classUID);
bool ReadNDeleteRSP(NCommand& command, PDU_Service* pdu);

// N-SET, N-ACTION and N-DELETE from a filled NCommand.
bool WriteNRQ(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, const std::string& instanceUID,
              const std::string& classUID);
// Reads one response: true for the expected command field with status 0 or a warning
// status (logged as a WARNING line); the response's data set, when it has one, goes
// into `dataSet` (or is read and dropped without one).
bool ReadNRSP(NCommand& command, PDU_Service* pdu, DcmObj* dataSet, std::string& instanceUID);

}  // namespace vrk
