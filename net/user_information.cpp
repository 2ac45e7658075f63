// The user information item (0x50) of A-ASSOCIATE-RQ and -AC.
#include <algorithm>

#include "core/log_writer.h"
#include "net/log_text.h"
#include "net/pdu_items.h"

namespace vrk {

namespace {

// Gates the detailed size and read lines, from log level 2 up. The warnings and errors of Read are
// written at any level.
bool Protocol() { return LogLevel.load() > 1; }

// Escaped because the text may have come from the peer.
std::string Quoted(const std::string& text) { return ", \"" + EscapeForLog(text) + "\""; }

// The whole sub-item: 4 bytes of header, then 6 for the type, the response flag and the two 16-bit
// field lengths, then the texts. With texts of 5 and 3 bytes that is 18, and the sub-item's own
// length field, which leaves out the header, holds 14.
size_t IdentitySize(const UserIdentity& identity) {
  return 4 + 6 + identity.primaryField.size() + identity.secondaryField.size();
}

}  // namespace

void UserInformation::SetMaximumLength(uint32_t maximum) {
  maxSubLength.maximumLength = maximum;
  hasMaxLength = true;
}

// Identity type 2 is user name with passcode. With an empty user name Size and Write leave the
// whole sub-item out, even when a passcode is given.
void UserInformation::SetUserIdentity(const std::string& userName, const std::string& passcode) {
  userIdentity.identityType = 2;
  userIdentity.positiveResponseRequested = 1;
  // Both fields and their lengths must fit the sub-item's 16-bit length.
  userIdentity.primaryField = userName.substr(0, 32000);
  // With both fields at the cap the length is 6 + 32000 + 32000 = 64006, below the 16-bit limit of
  // 65535.
  userIdentity.secondaryField = passcode.substr(0, 32000);
  userIdentity.length = static_cast<uint16_t>(IdentitySize(userIdentity) - 4);
}

// Also sets `length`, which Write puts in the item header, so the two must count the same
// sub-items. The 8 is the maximum length sub-item, 4 bytes of header and 4 of value. `length`
// leaves out the item's own 4-byte header and the return value includes it: if the sub-items take
// 48 bytes, `length` is 48 and the result 52.
size_t UserInformation::Size() {
  const bool identity = !userIdentity.primaryField.empty();
  size_t size = 8 + impClass.Size() + impVersion.Size() + (identity ? IdentitySize(userIdentity) : 0);
  length = static_cast<uint16_t>(size);
  if (Protocol()) {
    WriteLog("INFO, MaxSubLength::Size, Length=8, MaxSubLength.MaximumLength=" +
             std::to_string(maxSubLength.maximumLength));
    WriteLog("INFO, ImpClass::Size, Length=" + std::to_string(impClass.Size()) + Quoted(impClass.uid));
    WriteLog("INFO, ImpVersion::Size, Length=" + std::to_string(impVersion.Size()) +
             Quoted(impVersion.uid));
    if (identity) WriteLog("INFO, UserIdent::Size, Length=" + std::to_string(IdentitySize(userIdentity)));
    WriteLog("INFO, UserInformation::Size, Length=" + std::to_string(length));
  }
  return size + 4;
}

void UserInformation::Write(std::vector<uint8_t>& out, SecretRanges* secrets) {
  // Called for its effect on `length`; a field changed since the last call would otherwise leave a
  // stale length in the header.
  Size();
  PutU8(out, 0x50);
  PutU8(out, 0);
  PutU16(out, length);
  PutU8(out, 0x51);
  PutU8(out, 0);
  PutU16(out, 4);
  PutU32(out, maxSubLength.maximumLength);
  impClass.Encode(out);
  impVersion.Encode(out);
  if (userIdentity.primaryField.empty()) return;
  PutU8(out, 0x58);
  PutU8(out, 0);
  PutU16(out, static_cast<uint16_t>(IdentitySize(userIdentity) - 4));
  // The secret range is a half-open pair of offsets into `out`. It begins after the sub-item's
  // header, so the type and length stay outside it while the user name and passcode lie inside.
  const size_t secretStart = out.size();
  PutU8(out, 2);
  PutU8(out, 1);
  PutU16(out, static_cast<uint16_t>(userIdentity.primaryField.size()));
  PutText(out, userIdentity.primaryField);
  PutU16(out, static_cast<uint16_t>(userIdentity.secondaryField.size()));
  PutText(out, userIdentity.secondaryField);
  if (secrets) secrets->emplace_back(secretStart, out.size());
}

// Stops at the first sub-item that it can't take, and what earlier ones stored stays set. A broken
// header or field gives Malformed; an unknown type gives UnknownDropped, with that sub-item and
// the ones after it not stored.
UserInformationParse UserInformation::Read(const ItemHeader& header, ByteReader& body,
                                           SecretRanges* secrets) {
  itemType = header.type;
  reserved = header.reserved;
  length = header.length;
  if (Protocol()) WriteLog("INFO, UserInformation::ReadDynamic, Count=" + std::to_string(length));
  // Serves the log lines only; the loop ends by the reader, not by this count. It is signed and
  // wide, so lengths that don't add up make it negative instead of wrapping.
  int64_t count = length;
  while (!body.AtEnd()) {
    ItemHeader sub;
    ByteReader subBody;
    if (!ReadItem(body, sub, subBody, "UserInformation::Read")) {
      WriteLog("WARNING, UserInformation::Read Count=" + std::to_string(count));
      return UserInformationParse::Malformed;
    }
    count -= sub.length + 4;
    // 0x56 and 0x57 lie inside the range but count as unknown, which leaves 0x59 as the only type
    // that reaches the default case of ReadSubItem.
    const bool known = sub.type >= 0x51 && sub.type <= 0x59 && sub.type != 0x56 && sub.type != 0x57;
    if (!known) {
      WriteLog("WARNING, UserInformation::Read Unknown Packet");
      WriteLog("WARNING, UserInformation::Read Count=-1");
      return UserInformationParse::UnknownDropped;
    }
    if (!ReadSubItem(sub, subBody, count, secrets)) {
      WriteLog("ERROR, UserInformation::Read, sub-item 0x" + Hex2(sub.type) + " of length " +
               std::to_string(sub.length) + " does not hold its fields");
      return UserInformationParse::Malformed;
    }
  }
  return UserInformationParse::Ok;
}

// False when a field runs past the end of the sub-item. Fields are stored as they are read, so a
// failed sub-item may be partly stored.
bool UserInformation::ReadSubItem(const ItemHeader& sub, ByteReader& in, int64_t count,
                                  SecretRanges* secrets) {
  const std::string left = "Count=" + std::to_string(count);
  switch (sub.type) {
    case 0x51:
      maxSubLength.length = sub.length;
      if (!in.U32(maxSubLength.maximumLength)) return false;
      hasMaxLength = true;
      if (Protocol())
        WriteLog("INFO, MaxSubLength::ReadDynamic, " + left + ", MaxSubLength.MaximumLength=" +
                 std::to_string(maxSubLength.maximumLength));
      return true;
    case 0x52:
      if (!impClass.Parse(sub, in, "UserInformation::Read")) return false;
      if (Protocol()) WriteLog("INFO, ImpClass::ReadDynamic, " + left + Quoted(impClass.uid));
      return true;
    case 0x53:
      asyncOpWindow.length = sub.length;
      if (!in.U16(asyncOpWindow.maxOperationsInvoked) || !in.U16(asyncOpWindow.maxOperationsPerformed))
        return false;
      if (Protocol()) WriteLog("INFO, AsyncOpWindow::ReadDynamic, " + left);
      return true;
    case 0x54: {
      // The UID carries its own length inside the sub-item, and the two role bytes follow it: a
      // UID of 25 bytes makes 2 + 25 + 1 + 1 = 29.
      uint16_t uidLength = 0;
      scpScuRole.length = sub.length;
      if (!in.U16(uidLength) || uidLength > kMaxItemText || !in.Text(uidLength, scpScuRole.sopClassUID) ||
          !in.U8(scpScuRole.scuRole) || !in.U8(scpScuRole.scpRole))
        return false;
      if (Protocol()) WriteLog("INFO, SCPSCURole::ReadDynamic, " + left);
      return true;
    }
    case 0x55:
      if (!impVersion.Parse(sub, in, "UserInformation::Read")) return false;
      if (Protocol()) WriteLog("INFO, ImpVersion::ReadDynamic, " + left + Quoted(impVersion.uid));
      return true;
    case 0x58: {
      // Recorded before the fields are read, so the bytes are marked as secret even when the
      // sub-item proves malformed.
      if (secrets) secrets->emplace_back(in.Offset(), in.Offset() + in.Remaining());
      uint16_t primary = 0, secondary = 0;
      userIdentity.length = sub.length;
      if (!in.U8(userIdentity.identityType) || !in.U8(userIdentity.positiveResponseRequested) ||
          !in.U16(primary) || !in.Text(primary, userIdentity.primaryField))
        return false;
      // The secondary field's length may be missing where there is no secondary field.
      if (!in.AtEnd() && (!in.U16(secondary) || !in.Text(secondary, userIdentity.secondaryField)))
        return false;
      if (Protocol()) WriteLog("INFO, UserIdent::ReadDynamic, " + left);
      return true;
    }
    default: {  // 0x59
      // Marked before parsing, for the same reason as the identity in 0x58.
      if (secrets) secrets->emplace_back(in.Offset(), in.Offset() + in.Remaining());
      uint16_t size = 0;
      userIdentityResponse.length = sub.length;
      if (!in.U16(size) || !in.Text(size, userIdentityResponse.response)) return false;
      if (Protocol()) WriteLog("INFO, UserIdentRes::ReadDynamic, " + left);
      return true;
    }
  }
}

}  // namespace vrk
