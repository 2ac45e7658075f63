#pragma once
// P-DATA-TF (0x04): the PDUs that carry DIMSE messages as presentation data values.
// One value per PDU is written. On reading, the values of a message are collected in
// the value buffer, each appended once, until the last fragment; values that follow
// in the same PDU wait for the next read.
#include <cstddef>
#include <cstdint>

#include "net/buffer.h"
#include "net/data_set_budget.h"
#include "net/pdu_link.h"

namespace vrk {

class PDataTF {
 public:
  // The largest command set we collect; a data set's limit is far larger.
  static constexpr size_t kMaxCommandBytes = 64 * 1024;
  static constexpr size_t kMaxDataSetBytes = size_t{4} * 1024 * 1024 * 1024 - 2;

  uint8_t pduType = 0x04;
  uint8_t reserved = 0;
  uint32_t bytesLeft = 0;            // of the P-DATA-TF PDU being read
  uint32_t dataSizePerValue = 0;     // when writing; 0 is taken as 4096
  Buffer valueBuffer{nullptr};       // the message being sent or collected
  bool messageComplete = false;
  uint32_t valueLength = 0;          // the header of the last value read
  uint8_t valuePresentationContextID = 0;
  uint8_t valueControlHeader = 0;
  uint8_t presentationContextID = 0;  // current; 0 = none
  uint8_t messageControlHeader = 0;   // for writing: bit 0 set for a command

  // Limits of what is read: the PDU length we announced, and the size of a message.
  uint32_t maxPDULength = kMaxPDULength;
  size_t maxCommandBytes = kMaxCommandBytes;
  size_t maxDataSetBytes = kMaxDataSetBytes;
  // The data set being collected counts against the budget it uses (the listener's,
  // shared by its associations); none: only maxDataSetBytes bounds it.
  BudgetShare budget;

  // Sends the value buffer's outgoing bytes as P-DATA-TF PDUs of one value each, the
  // last with bit 1 of its control header set; each PDU leaves in one send. An empty
  // message sends nothing. With `holdLast` the last PDU stays in the link's queue for
  // the next write's send.
  bool Write(Buffer& link, bool holdLast = false);
  // Called after the type byte 0x04, or while bytes of the last PDU are unread. False
  // when the link fails or the PDU is malformed (logged; the association is to abort).
  bool ReadDynamic(Buffer& link);
  // Whether the message collected last is a command set (bit 0 of its fragments).
  bool MessageIsCommand() const { return messageIsCommand_; }
  // Whether the last read failed because the budget refused a fragment.
  bool OverBudget() const { return overBudget_; }
  // Forgets the PDU being read and the message being collected.
  void ClearReadState();

 private:
  bool StartPDU(Buffer& link);
  bool ReadValue(Buffer& link);
  bool Fail(const std::string& detail);
  // Drops the message being collected after a failed read; false.
  bool Drop();

  bool collecting_ = false;
  bool messageIsCommand_ = false;
  bool overBudget_ = false;
  uint8_t messageContextID_ = 0;
};

}  // namespace vrk
