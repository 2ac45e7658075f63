#pragma once
// The command sets of C-ECHO, C-FIND, C-MOVE and C-STORE, request and response. Writers
// build the command set, send it and then the message's data set; request readers
// check a command set the caller has read and read the request's data set; response
// readers read the command set themselves. The classes hold no state.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "net/pdu_service.h"

namespace vrk {

// The sub-operation counts of a C-MOVE response, (0000,1020) to (0000,1023).
struct SubOperations {
  uint16_t remaining = 0;
  uint16_t completed = 0;
  uint16_t failed = 0;
  uint16_t warning = 0;
};

// The C-MOVE request that a C-STORE sub-operation serves: (0000,1030) and (0000,1031).
struct MoveOriginator {
  std::string aeTitle;  // empty: the C-STORE is no sub-operation
  uint16_t messageID = 0;
};

struct CEcho {
  static bool ReadRQ(PDU_Service* pdu, DcmObj* command);
  static bool WriteRQ(PDU_Service* pdu, const std::string& sopClassUID);
  // True for a C-ECHO response with status 0.
  static bool ReadRSP(PDU_Service* pdu);
  static bool WriteRSP(PDU_Service* pdu, DcmObj* request);
};

struct CFind {
  static bool ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* identifier);
  static bool WriteRQ(PDU_Service* pdu, DcmObj* identifier, const std::string& sopClassUID);
  // The response's status, or -1.
  static int ReadRSP(PDU_Service* pdu, DcmObj* identifier);
  static bool WriteRSP(PDU_Service* pdu, DcmObj* request, DcmObj* identifier, uint16_t status);
};

struct CMove {
  static bool ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* identifier);
  static bool WriteRQ(PDU_Service* pdu, DcmObj* identifier, const std::string& sopClassUID,
                      const std::string& moveDestination);
  // The response's status, or -1; the remaining sub-operations (0 when absent, -1 on
  // failure) and, when asked for, all four counts.
  static int ReadRSP(PDU_Service* pdu, DcmObj* identifier, int& remaining, SubOperations* counts = nullptr);
  static bool WriteRSP(PDU_Service* pdu, DcmObj* request, uint16_t status, const SubOperations& counts);
};

struct CStore {
  static bool ReadRQ(PDU_Service* pdu, DcmObj* command, DcmObj* dataSet);
  static bool WriteRQ(PDU_Service* pdu, DcmObj* dataSet, const std::string& sopClassUID,
                      const MoveOriginator& originator = {});
  // The response's status (0 success; the warnings of IsStoreWarning also mean stored),
  // -1 when no command set could be read, -2 when it is no C-STORE response.
  static int ReadRSP(PDU_Service* pdu);
  static bool WriteRSP(PDU_Service* pdu, DcmObj* request, uint16_t status);
};

// Command fields.
inline constexpr uint16_t kCStoreRQ = 0x0001, kCStoreRSP = 0x8001;
inline constexpr uint16_t kCFindRQ = 0x0020, kCFindRSP = 0x8020;
inline constexpr uint16_t kCMoveRQ = 0x0021, kCMoveRSP = 0x8021;
inline constexpr uint16_t kCEchoRQ = 0x0030, kCEchoRSP = 0x8030;
inline constexpr uint16_t kNoDataSet = 0x0101, kDataSetPresent = 0x0102;

// Reads the data set that a response announces (Command Data Set Type other than
// 0x0101) into `dataSet`, or into a scratch object that is dropped.
bool ReadAnnouncedDataSet(PDU_Service& pdu, const DcmObj& command, DcmObj* dataSet);

}  // namespace vrk
