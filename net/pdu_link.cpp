/*
 * Moves one PDU at a time between the link and memory. Once the type byte is taken, a reader
 * checks the header, then fetches the body, and can rejoin both for the dump; sending dumps first,
 * then writes and flushes. No state is kept between calls, so that order is the caller's to keep.
 */
#include "net/pdu_link.h"

#include <algorithm>

#include "core/log_writer.h"
#include "net/byte_codec.h"
#include "net/log_text.h"

namespace vrk {

bool ReadPDUHeader(Buffer& link, uint8_t type, uint32_t cap, bool exact, uint32_t& length,
                   const char* where) {
  uint8_t header[5];
  if (!link.Read(header, sizeof header)) return false;
  // Big-endian, after the reserved byte header[0]: 00 00 40 00 gives 16384.
  length = uint32_t{header[1]} << 24 | uint32_t{header[2]} << 16 | uint32_t{header[3]} << 8 | header[4];
  if (exact ? length == cap : length <= cap) return true;
  WriteLog(std::string("ERROR, ") + where + ", PDU type 0x" + Hex2(type) + " declares a length of " +
           std::to_string(length) + (exact ? " bytes, not " : " bytes, above the limit of ") +
           std::to_string(cap));
  return false;
}

bool ReadPDUBody(Buffer& link, uint32_t length, std::vector<uint8_t>& body) {
  body.clear();
  return Buffer::ReadAppend(link, body, length);
}

std::vector<uint8_t> JoinPDU(uint8_t type, uint32_t length, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> pdu;
  pdu.reserve(6 + body.size());
  PutU8(pdu, type);
  PutU8(pdu, 0);
  PutU32(pdu, length);
  pdu.insert(pdu.end(), body.begin(), body.end());
  return pdu;
}

void DumpPDU(const std::vector<uint8_t>& pdu, const SecretRanges& secrets, DumpDirection direction) {
  if (LogLevel.load() <= 2) return;
  if (secrets.empty()) {
    LogHexDump(pdu.data(), pdu.size(), direction);
    return;
  }
  // A copy is masked, since SendPDU still has to send the original bytes.
  std::vector<uint8_t> masked = pdu;
  // Both ends are clamped to the PDU's size, so a range that reaches past it masks only bytes that
  // exist.
  for (const auto& [begin, end] : secrets)
    std::fill(masked.begin() + std::min(begin, masked.size()), masked.begin() + std::min(end, masked.size()),
              static_cast<uint8_t>('*'));
  LogHexDump(masked.data(), masked.size(), direction);
}

bool SendPDU(Buffer& link, const std::vector<uint8_t>& pdu, const SecretRanges& secrets) {
  DumpPDU(pdu, secrets, DumpDirection::Sent);
  link.Write(pdu.data(), pdu.size());
  return link.Flush();
}

}  // namespace vrk
