/*
 * Splits an outgoing DIMSE message into P-DATA-TF PDUs of one value each, and gathers incoming
 * fragments back into one message. Write drains the outgoing side of the value buffer into the
 * link. ReadDynamic works the other way: StartPDU takes in a PDU header, ReadValue checks and
 * appends one value, and Drop throws the partial message away on a failure. bytesLeft carries the
 * position inside the PDU from one read to the next, and collecting_ tells whether a message is
 * under way.
 */
#include "net/pdata_tf.h"

#include <algorithm>
#include <vector>

#include "core/log_writer.h"
#include "net/byte_codec.h"
#include "net/hex_dump.h"

namespace vrk {

namespace {

constexpr size_t kValueHeader = 6;  // item length (4), context ID (1), control header (1)

}  // namespace

bool PDataTF::Write(Buffer& link, bool holdLast) {
  size_t remaining = valueBuffer.OutgoingCount();
  // This counts message bytes alone, without the 12 bytes of headers. With 4096, a message of
  // 10000 bytes leaves as PDUs carrying 4096, 4096 and 1808 bytes, and just the third has bit 1
  // set.
  const size_t perValue = dataSizePerValue == 0 ? 4096 : dataSizePerValue;
  while (remaining > 0) {
    const size_t size = std::min(perValue, remaining);
    const bool last = size == remaining;
    const uint8_t control = static_cast<uint8_t>((messageControlHeader & 1) | (last ? 2 : 0));
    const size_t held = link.OutgoingCount();  // a PDU of the message before, waiting to go with this one
    std::vector<uint8_t> header;
    PutU8(header, 0x04);
    PutU8(header, 0);
    // For 4096 bytes of data the PDU length is 4102 and the item length 4098: the item length
    // counts the context ID and the control byte, but not its own four bytes.
    PutU32(header, static_cast<uint32_t>(size + 6));  // bytes 3-6: PDU length
    PutU32(header, static_cast<uint32_t>(size + 2));  // bytes 7-10: value item length
    PutU8(header, presentationContextID);
    PutU8(header, control);
    link.Write(header.data(), header.size());
    valueBuffer.MoveOut(link, size);
    remaining -= size;
    if (LogLevel.load() > 2) {
      // The dump shows at most the first 256 bytes; the PDU is the whole queue.
      const std::vector<uint8_t> pdu = link.OutgoingPrefix(held + 256);
      LogHexDump(pdu.data() + held, size + 12, DumpDirection::Sent);
    }
    if (last && holdLast) break;
    if (!link.Flush()) {
      WriteLog("ERROR, PDataTF::Write, failed Link.Flush");
      // The unsent rest must not be taken for the start of the next message.
      valueBuffer.ClearOutgoing();
      return false;
    }
  }
  return true;
}

bool PDataTF::Fail(const std::string& detail) {
  WriteLog("ERROR, PDataTF::ReadDynamic, " + detail);
  return false;
}

bool PDataTF::StartPDU(Buffer& link) {
  uint32_t length = 0;
  if (!ReadPDUHeader(link, 0x04, maxPDULength, false, length, "PDataTF::ReadDynamic")) return false;
  if (length < kValueHeader)
    return Fail("PDU length " + std::to_string(length) + " holds no presentation data value");
  if (LogLevel.load() > 2) {
    std::vector<uint8_t> shown = JoinPDU(0x04, length, {});
    // 250 bytes and the 6 of the header make the 256 that a dump shows at most. Peek leaves them
    // in the link for ReadValue.
    const size_t more = std::min<size_t>(length, 250);
    shown.resize(6 + more);
    if (!link.Peek(shown.data() + 6, more)) return false;
    LogHexDump(shown.data(), 6 + size_t{length}, DumpDirection::Received);
  }
  bytesLeft = length;
  return true;
}

bool PDataTF::ReadValue(Buffer& link) {
  // Having at least 6 bytes here also keeps the subtraction bytesLeft - 4 below from wrapping
  // around.
  if (bytesLeft < kValueHeader)
    return Fail(std::to_string(bytesLeft) + " bytes left in the PDU, too few for a presentation data value");
  uint8_t header[kValueHeader];
  if (!link.Read(header, sizeof header)) return false;
  valueLength = uint32_t{header[0]} << 24 | uint32_t{header[1]} << 16 | uint32_t{header[2]} << 8 | header[3];
  valuePresentationContextID = header[4];
  valueControlHeader = header[5];
  if (valueLength < 2)
    return Fail("presentation data value length " + std::to_string(valueLength) + " is below 2");
  // In a PDU of 100 bytes the first value may be at most 96 long, since its length field takes 4.
  if (valueLength > bytesLeft - 4)
    return Fail("presentation data value of " + std::to_string(valueLength) +
                " bytes runs past its PDU (" + std::to_string(bytesLeft - 4) + " bytes left)");
  const bool command = valueControlHeader & 1;
  if (!collecting_) {
    collecting_ = true;
    messageIsCommand_ = command;
    messageContextID_ = valuePresentationContextID;
  } else if (command != messageIsCommand_ || valuePresentationContextID != messageContextID_) {
    return Fail("a fragment on presentation context " + std::to_string(valuePresentationContextID) +
                (command ? " (command)" : " (data set)") + " inside a message on context " +
                std::to_string(messageContextID_) + (messageIsCommand_ ? " (command)" : " (data set)"));
  }
  const size_t data = valueLength - 2;
  const size_t limit = messageIsCommand_ ? maxCommandBytes : maxDataSetBytes;
  if (valueBuffer.IncomingCount() + data > limit)
    return Fail(std::string(messageIsCommand_ ? "command set" : "data set") + " longer than " +
                std::to_string(limit) + " bytes");
  // Charged before the bytes are moved in, so that a refusal comes before the buffer grows.
  // Commands are not charged; maxCommandBytes bounds them.
  if (!messageIsCommand_ && !budget.Take(data)) {
    overBudget_ = true;
    return Fail("a data set of " + std::to_string(valueBuffer.IncomingCount() + data) +
                " bytes would pass the memory budget of the data sets being received (" +
                std::to_string(budget.Budget()->Limit()) + " bytes, " + std::to_string(budget.Budget()->Held()) +
                " held): association aborted");
  }
  if (!valueBuffer.MoveIn(link, data)) return Fail("VRBuffer.MoveIn");
  bytesLeft -= valueLength + 4;
  return true;
}

// True means progress, not a whole message: when the PDU runs out before the last fragment,
// messageComplete is false and the caller reads again after the next type byte. StartPDU accepts
// no length below 6, so the loop runs at least once.
bool PDataTF::ReadDynamic(Buffer& link) {
  if (bytesLeft == 0 && !StartPDU(link)) return Drop();
  messageComplete = false;
  while (bytesLeft > 0) {
    if (!ReadValue(link)) return Drop();
    if (valueControlHeader & 2) {
      messageComplete = true;
      collecting_ = false;
      budget.Release();  // collected: the decoder takes it over at once
      presentationContextID = valuePresentationContextID;
      return true;
    }
  }
  presentationContextID = valuePresentationContextID;
  return true;
}

// overBudget_ is left alone, so the caller can still ask OverBudget() why the read failed.
bool PDataTF::Drop() {
  // What was collected goes at once, with its share of the budget: the association
  // ends, but its worker may still be sending its last PDU for a while.
  collecting_ = false;
  valueBuffer.ClearIncoming();
  budget.Release();
  return false;
}

void PDataTF::ClearReadState() {
  bytesLeft = 0;
  collecting_ = false;
  overBudget_ = false;
  budget.Release();
  messageComplete = false;
  valueBuffer.ClearIncoming();
}

}  // namespace vrk
