#pragma once
// The items of the A-ASSOCIATE PDUs: UID items, presentation contexts as proposed
// (0x20) and as answered (0x21), and the user information item (0x50) with its
// sub-items. Each item encodes itself into bytes and parses itself from a reader bounded
// by its own length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/byte_codec.h"

namespace vrk {

// The longest UID or name an item holds.
inline constexpr size_t kMaxItemText = 65;

// Byte ranges of a PDU (offsets from its first byte) that hold secrets: the fields of
// a user identity, masked in hex dumps.
using SecretRanges = std::vector<std::pair<size_t, size_t>>;

// The header of an item or sub-item: its type, reserved byte and length.
struct ItemHeader {
  uint8_t type = 0;
  uint8_t reserved = 0;
  uint16_t length = 0;
};

// Reads an item header and a reader over the item's body, which must fit in `in`;
// logs "ERROR, <where>, ..." when it does not.
bool ReadItem(ByteReader& in, ItemHeader& header, ByteReader& body, const char* where);

// A UID or name: application context (0x10), abstract syntax (0x30), transfer syntax
// (0x40), implementation class UID (0x52), implementation version name (0x55).
struct UIDitem {
  uint8_t itemType = 0;
  uint8_t reserved = 0;
  uint16_t length = 0;
  std::string uid;

  UIDitem() = default;
  UIDitem(uint8_t type, std::string text) { Set(type, std::move(text)); }
  void Set(uint8_t type, std::string text);
  size_t Size() const { return 4 + uid.size(); }
  void Encode(std::vector<uint8_t>& out) const;
  // The text of an item's body; false (logged) when it is longer than kMaxItemText.
  bool Parse(const ItemHeader& header, ByteReader& body, const char* where);
};

class PresentationContext {
 public:
  uint8_t itemType = 0x20;
  uint8_t reserved1 = 0;
  uint16_t length = 0;
  uint8_t presentationContextID;
  uint8_t reserved2 = 0, reserved3 = 0, reserved4 = 0;
  UIDitem abstractSyntax{0x30, ""};
  std::vector<UIDitem> transferSyntaxes;

  // A new context takes the next odd value of the unique counter as its ID.
  PresentationContext();

  void SetAbstractSyntax(const std::string& uid) { abstractSyntax.Set(0x30, uid); }
  void AddTransferSyntax(const std::string& uid) { transferSyntaxes.emplace_back(0x40, uid); }
  bool Proposes(const std::string& transferSyntax) const;
  size_t Size() const;
  // Appends the item; false (logged) when it has no transfer syntax (it is written all
  // the same) or does not fit its 16-bit length.
  bool Write(std::vector<uint8_t>& out);
  bool Read(const ItemHeader& header, ByteReader& body);

 private:
  void LogFields(const char* title) const;
};

// The result of a proposed presentation context in the A-ASSOCIATE-AC.
inline constexpr uint8_t kContextAccepted = 0;
inline constexpr uint8_t kAbstractSyntaxNotSupported = 3;
inline constexpr uint8_t kTransferSyntaxesNotSupported = 4;

class PresentationContextAccept {
 public:
  uint8_t itemType = 0x21;
  uint8_t reserved1 = 0;
  uint16_t length = 0;
  uint8_t presentationContextID;
  uint8_t reserved2 = 0;
  uint8_t result = 2;
  uint8_t reserved4 = 0;
  UIDitem abstractSyntax{0x30, ""};  // for our own use; never sent
  UIDitem transferSyntax{0x40, ""};

  // A new item takes the next value of the unique counter as its ID.
  PresentationContextAccept();

  void SetAbstractSyntax(const std::string& uid) { abstractSyntax.Set(0x30, uid); }
  void SetTransferSyntax(const std::string& uid) { transferSyntax.Set(0x40, uid); }
  size_t Size() const { return 8 + transferSyntax.Size(); }
  bool Write(std::vector<uint8_t>& out);
  bool Read(const ItemHeader& header, ByteReader& body);
};

struct MaxSubLength {
  uint8_t itemType = 0x51;
  uint8_t reserved = 0;
  uint16_t length = 4;
  uint32_t maximumLength = 0;
};

struct AsyncOpWindow {
  uint8_t itemType = 0x53;
  uint8_t reserved = 0;
  uint16_t length = 0;
  uint16_t maxOperationsInvoked = 0;
  uint16_t maxOperationsPerformed = 0;
};

struct SCPSCURole {
  uint8_t itemType = 0x54;
  uint8_t reserved = 0;
  uint16_t length = 0;
  std::string sopClassUID;
  uint8_t scuRole = 0;
  uint8_t scpRole = 0;
};

struct UserIdentity {
  uint8_t itemType = 0x58;
  uint8_t reserved = 0;
  uint16_t length = 0;
  uint8_t identityType = 0;
  uint8_t positiveResponseRequested = 0;
  std::string primaryField;    // the user name
  std::string secondaryField;  // the passcode
};

struct UserIdentityResponse {
  uint8_t itemType = 0x59;
  uint8_t reserved = 0;
  uint16_t length = 0;
  std::string response;
};

// How the parse of the user information went.
enum class UserInformationParse {
  Ok,
  UnknownDropped,  // an unknown sub-item and the rest of the item were dropped
  Malformed,       // a sub-item does not fit the item or its own fields
};

class UserInformation {
 public:
  uint8_t itemType = 0x50;
  uint8_t reserved = 0;
  uint16_t length = 0;
  MaxSubLength maxSubLength;
  AsyncOpWindow asyncOpWindow;
  SCPSCURole scpScuRole;
  UIDitem impClass{0x52, ""};
  UIDitem impVersion{0x55, ""};
  UserIdentity userIdentity;
  UserIdentityResponse userIdentityResponse;
  // Which sub-items were read (or will be written: the maximum length, the
  // implementation class UID and version name always; the user identity with a name).
  bool hasMaxLength = false;

  void SetImpClass(const std::string& uid) { impClass.Set(0x52, uid); }
  void SetImpVersion(const std::string& name) { impVersion.Set(0x55, name); }
  void SetMaximumLength(uint32_t maximum);
  // Identity type 2 (user name and passcode), positive response requested.
  void SetUserIdentity(const std::string& userName, const std::string& passcode);
  // The item's size with its header; computes its length (logged).
  size_t Size();
  void Write(std::vector<uint8_t>& out, SecretRanges* secrets);
  UserInformationParse Read(const ItemHeader& header, ByteReader& body, SecretRanges* secrets);

 private:
  bool ReadSubItem(const ItemHeader& sub, ByteReader& body, int64_t count, SecretRanges* secrets);
};

}  // namespace vrk
