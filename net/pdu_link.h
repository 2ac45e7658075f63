#pragma once
// Moving whole PDUs between the link buffer and memory: the header after a PDU's type
// byte, checked against the cap of that type before anything is read or allocated;
// the body; and the hex dump of each PDU, with the secret fields masked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/buffer.h"
#include "net/hex_dump.h"
#include "net/pdu_items.h"

namespace vrk {

// The largest P-DATA-TF PDU we take and send, and the maximum length we announce.
inline constexpr uint32_t kMaxPDULength = 16384;
// The cap of the A-ASSOCIATE PDUs we read: far above the largest requests real peers
// send (a getscu request is about 17.5 KB; 128 contexts of 38 transfer syntaxes about
// 120 KB), and far below what could hurt.
inline constexpr uint32_t kMaxAssociationPDULength = 1024 * 1024;
// The PDU length of A-ASSOCIATE-RJ, A-RELEASE-RQ, A-RELEASE-RP and A-ABORT.
inline constexpr uint32_t kFixedPDULength = 4;

enum PDUType : uint8_t {
  kAssociateRQ = 0x01,
  kAssociateAC = 0x02,
  kAssociateRJ = 0x03,
  kPDataTF = 0x04,
  kReleaseRQ = 0x05,
  kReleaseRP = 0x06,
  kAbort = 0x07,
};

// Reads the reserved byte and the PDU length after the type byte. A length above `cap`
// (or, for an exact PDU, any other than `cap`) is refused with a log line naming the
// reader, before anything else is read.
bool ReadPDUHeader(Buffer& link, uint8_t type, uint32_t cap, bool exact, uint32_t& length,
                   const char* where);

// Reads a body of `length` bytes, memory growing only as bytes arrive.
bool ReadPDUBody(Buffer& link, uint32_t length, std::vector<uint8_t>& body);

// The six header bytes and the body as one PDU.
std::vector<uint8_t> JoinPDU(uint8_t type, uint32_t length, const std::vector<uint8_t>& body);

// When LogLevel is above 2: the hex dump of a whole PDU, the secret ranges masked.
void DumpPDU(const std::vector<uint8_t>& pdu, const SecretRanges& secrets, DumpDirection direction);

// Writes a PDU into the link and flushes it in one send, dumping it first.
bool SendPDU(Buffer& link, const std::vector<uint8_t>& pdu, const SecretRanges& secrets);

}  // namespace vrk
