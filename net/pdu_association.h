#pragma once
// A-ASSOCIATE-RQ (0x01), A-ASSOCIATE-AC (0x02) and A-ASSOCIATE-RJ (0x03). Each PDU
// encodes itself into bytes and parses itself from its body in memory; Write and Read
// move it over the link buffer. Readers are called after the PDU type byte.
#include <cstdint>
#include <string>
#include <vector>

#include "net/buffer.h"
#include "net/pdu_items.h"

namespace vrk {

inline constexpr const char* kDICOMApplicationContext = "1.2.840.10008.3.1.1.1";

// The fixed part and the items that the request and the accept share.
class AssociationPDU {
 public:
  uint8_t pduType;
  uint8_t reserved1 = 0;
  uint32_t length = 0;
  uint16_t protocolVersion = 1;
  uint16_t reserved2 = 0;
  std::string calledApTitle;   // up to 16 characters
  std::string callingApTitle;  // up to 16 characters
  std::string reserved3;       // the 32 reserved bytes, up to their first zero
  UIDitem applicationContext{0x10, kDICOMApplicationContext};
  UserInformation userInformation;

  void SetApplicationContext(const std::string& uid) { applicationContext.Set(0x10, uid); }

 protected:
  explicit AssociationPDU(uint8_t type) : pduType(type) {}
  // Bytes 0-73: type, reserved, length, version, reserved, the two titles, reserved.
  void EncodeFixed(std::vector<uint8_t>& out) const;
  // Bytes 6-73 of a body of `pduLength` bytes; false (logged) when it is shorter.
  bool ParseFixed(uint32_t pduLength, ByteReader& body, const char* where);
  void LogFields(const char* title) const;
  // The whole PDU with its items (each with Size and Write), lengths computed; logged
  // under `title` at log level 2.
  template <typename Items>
  std::vector<uint8_t> EncodeWith(Items& items, const char* title, SecretRanges* secrets);
  // Encodes, sends in one flush, logs "ERROR, <flushError>" when that fails.
  template <typename Items>
  bool WriteWith(Buffer& link, Items& items, const char* title, const char* flushError);
};

class AAssociateRQ : public AssociationPDU {
 public:
  std::vector<PresentationContext> presentationContexts;

  AAssociateRQ() : AssociationPDU(0x01) {}
  void AddPresentationContext(PresentationContext context) {
    presentationContexts.push_back(std::move(context));
  }
  // The whole PDU, lengths computed; the user identity's bytes are listed in `secrets`.
  std::vector<uint8_t> Encode(SecretRanges* secrets);
  bool Write(Buffer& link);
  // The body after the six header bytes; false (logged) when an item does not fit or
  // is of an unknown type. Whatever parsed stays in the object.
  bool Parse(uint32_t pduLength, const std::vector<uint8_t>& body, SecretRanges* secrets);
  bool Read(Buffer& link);
};

// How an A-ASSOCIATE-AC read went: items of an unknown type drop the rest of the PDU,
// and the requestor goes on with what was read before them.
enum class AssociateACRead { Ok, UnknownItem, Failed };

class AAssociateAC : public AssociationPDU {
 public:
  std::vector<PresentationContextAccept> presentationContextAccepts;

  AAssociateAC() : AssociationPDU(0x02) {}
  void AddPresentationContextAccept(PresentationContextAccept item) {
    presentationContextAccepts.push_back(std::move(item));
  }
  std::vector<uint8_t> Encode(SecretRanges* secrets);
  bool Write(Buffer& link);
  AssociateACRead Parse(uint32_t pduLength, const std::vector<uint8_t>& body, SecretRanges* secrets);
  AssociateACRead Read(Buffer& link);
};

// Read only: the system never rejects an association.
struct AAssociateRJ {
  uint8_t pduType = 0x03;
  uint8_t reserved1 = 0;
  uint32_t length = 0;
  uint8_t reserved2 = 0;
  uint8_t result = 0;
  uint8_t source = 0;
  uint8_t reason = 0;

  bool ReadDynamic(Buffer& link);
  // "Result: 1 (rejected-permanent), Source: 1 (service-user), Reason: 7
  // (called-AE-title-not-recognized)".
  std::string Describe() const;
};

}  // namespace vrk
