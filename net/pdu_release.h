#pragma once
// A-RELEASE-RQ (0x05), A-RELEASE-RP (0x06) and A-ABORT (0x07): ten bytes each, flushed
// at once. Readers are called after the PDU type byte, except AReleaseRP::Read, which
// reads the type byte itself.
#include <cstdint>
#include <vector>

#include "net/buffer.h"

namespace vrk {

// A-ABORT sources and reasons (PS3.8 9.3.8).
enum AbortSource : uint8_t {
  kAbortServiceUser = 0,
  kAbortServiceProvider = 2,
};
enum AbortReason : uint8_t {
  kAbortReasonNotSpecified = 0,
  kAbortUnrecognizedPDU = 1,
  kAbortUnexpectedPDU = 2,
  kAbortUnrecognizedParameter = 4,
  kAbortUnexpectedParameter = 5,
  kAbortInvalidParameter = 6,
};

class ReleasePDU {
 public:
  uint8_t pduType;
  uint8_t reserved1 = 0;
  uint32_t length = 4;
  uint32_t reserved2 = 0;

  std::vector<uint8_t> Encode() const;
  bool Write(Buffer& link);
  // After the type byte: the length must be 4.
  bool ReadDynamic(Buffer& link);

 protected:
  explicit ReleasePDU(uint8_t type) : pduType(type) {}
};

class AReleaseRQ : public ReleasePDU {
 public:
  AReleaseRQ() : ReleasePDU(0x05) {}
};

class AReleaseRP : public ReleasePDU {
 public:
  AReleaseRP() : ReleasePDU(0x06) {}
  // The type byte and the rest; false when the answer is not an A-RELEASE-RP.
  bool Read(Buffer& link);
};

class AAbortRQ {
 public:
  uint8_t pduType = 0x07;
  uint8_t reserved1 = 0;
  uint32_t length = 4;
  uint8_t reserved2 = 0;
  uint8_t reserved3 = 0;
  uint8_t source = kAbortServiceProvider;
  uint8_t reason = kAbortReasonNotSpecified;

  std::vector<uint8_t> Encode() const;
  bool Write(Buffer& link);
  bool ReadDynamic(Buffer& link);
};

}  // namespace vrk
