/*
 * Encodes, sends and reads the fixed-size PDUs that end an association. Writing builds the ten
 * bytes and hands them to SendPDU; reading starts after the type byte, insists on a length of 4,
 * stores the fields and dumps the rejoined PDU. If the header or the body cannot be had, the read
 * fails before any field of the body is stored.
 */
#include "net/pdu_release.h"

#include "core/log_writer.h"
#include "net/byte_codec.h"
#include "net/pdu_link.h"

namespace vrk {

std::vector<uint8_t> ReleasePDU::Encode() const {
  std::vector<uint8_t> out;
  PutU8(out, pduType);
  PutU8(out, 0);
  PutU32(out, 4);
  PutU32(out, 0);
  return out;
}

bool ReleasePDU::Write(Buffer& link) { return SendPDU(link, Encode(), {}); }

bool ReleasePDU::ReadDynamic(Buffer& link) {
  std::vector<uint8_t> body;
  if (!ReadPDUHeader(link, pduType, kFixedPDULength, true, length,
                     pduType == 0x05 ? "AReleaseRQ::ReadDynamic" : "AReleaseRP::Read") ||
      !ReadPDUBody(link, length, body))
    return false;
  // The exact length check above guarantees the four bytes indexed here.
  reserved2 = uint32_t{body[0]} << 24 | uint32_t{body[1]} << 16 | uint32_t{body[2]} << 8 | body[3];
  DumpPDU(JoinPDU(pduType, length, body), {}, DumpDirection::Received);
  return true;
}

bool AReleaseRP::Read(Buffer& link) {
  uint8_t type = 0;
  if (!link.GetByte(type)) return false;
  // For another type only the type byte is consumed; its header and body stay unread in the link.
  if (type != 0x06) {
    WriteLog("WARNING, AReleaseRP::Read, PDU type " + std::to_string(type) + " in place of A-RELEASE-RP");
    return false;
  }
  return ReadDynamic(link);
}

std::vector<uint8_t> AAbortRQ::Encode() const {
  std::vector<uint8_t> out;
  PutU8(out, 0x07);
  PutU8(out, 0);
  PutU32(out, 4);
  PutU8(out, 0);
  PutU8(out, 0);
  PutU8(out, source);
  PutU8(out, reason);
  return out;
}

bool AAbortRQ::Write(Buffer& link) { return SendPDU(link, Encode(), {}); }

bool AAbortRQ::ReadDynamic(Buffer& link) {
  std::vector<uint8_t> body;
  if (!ReadPDUHeader(link, 0x07, kFixedPDULength, true, length, "AAbortRQ::ReadDynamic") ||
      !ReadPDUBody(link, length, body))
    return false;
  reserved2 = body[0];
  reserved3 = body[1];
  source = body[2];
  reason = body[3];
  DumpPDU(JoinPDU(0x07, length, body), {}, DumpDirection::Received);
  return true;
}

}  // namespace vrk
