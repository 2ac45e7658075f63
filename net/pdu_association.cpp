/*
 * Turns association requests and accepts into bytes and back, and reads rejections. Writing
 * computes the length first, encodes the fixed part and the items into one vector, and hands it to
 * the link whole. Reading fetches the body before parsing it item by item, and dumps requests and
 * accepts after the parse, because the parse finds out which bytes hold the user identity. The
 * request and the accept share the fixed part and differ in their context items and in how they
 * treat an unknown item type.
 */
#include "net/pdu_association.h"

#include "core/log_writer.h"
#include "net/log_text.h"
#include "net/pdu_link.h"

namespace vrk {

namespace {

// Two bytes of version, two reserved, two titles of 16 and 32 reserved bytes: 2 + 2 + 16 + 16 + 32
// = 68.
constexpr uint32_t kFixedPart = 68;  // bytes 6-73 of the PDU

std::string Number(uint32_t value) { return std::to_string(value); }

// What follows the fixed part when a parse fails is masked whole in the dump: the
// user identity may stand anywhere in it.
void MaskAfterFixedPart(SecretRanges& secrets, size_t pduSize) {
  // The first item begins at byte 6 + 68 = 74, counted from the start of the PDU.
  secrets.emplace_back(6 + kFixedPart, pduSize);
}

}  // namespace

// length must be set before this runs, as EncodeWith does. Reserved fields go out as fixed values
// and not from the members, so that what a peer sent there is not echoed.
void AssociationPDU::EncodeFixed(std::vector<uint8_t>& out) const {
  PutU8(out, pduType);
  PutU8(out, 0);
  PutU32(out, length);
  PutU16(out, protocolVersion);
  PutU16(out, 0);
  PutFixed(out, calledApTitle, 16);    // bytes 11-26: called AE title
  PutFixed(out, callingApTitle, 16);   // bytes 27-42: calling AE title
  PutFixed(out, "", 32);               // bytes 43-74: reserved
}

bool AssociationPDU::ParseFixed(uint32_t pduLength, ByteReader& body, const char* where) {
  length = pduLength;
  if (pduLength < kFixedPart) {
    WriteLog(std::string("ERROR, ") + where + ", PDU length " + Number(pduLength) +
             " is shorter than its fixed part of 68 bytes");
    return false;
  }
  return body.U16(protocolVersion) && body.U16(reserved2) && body.Text(16, calledApTitle) &&
         body.Text(16, callingApTitle) && body.Text(32, reserved3);
}

void AssociationPDU::LogFields(const char* title) const {
  WriteLog(title);
  WriteLog("ItemType: " + Number(pduType));
  WriteLog("Reserved1: " + Number(reserved1));
  WriteLog("Length: " + Number(length));
  WriteLog("ProtocolVersion: " + Number(protocolVersion));
  WriteLog("Reserved2: " + Number(reserved2));
  WriteLog("CalledApTitle: " + EscapeForLog(calledApTitle));
  WriteLog("CallingApTitle: " + EscapeForLog(callingApTitle));
  WriteLog("Reserved3: " + EscapeForLog(reserved3));
}

// The length field stands before the items, so their sizes are added up first; each Size must
// agree with what is then appended, or the field will be wrong. A request whose items take 200
// bytes in all gets length 268 in a PDU of 274 bytes. The items are taken by non-const reference
// because their Write updates their own length.
template <typename Items>
std::vector<uint8_t> AssociationPDU::EncodeWith(Items& items, const char* title, SecretRanges* secrets) {
  size_t size = kFixedPart + applicationContext.Size() + userInformation.Size();
  for (const auto& item : items) size += item.Size();
  length = static_cast<uint32_t>(size);
  if (LogLevel.load() > 1) LogFields(title);
  std::vector<uint8_t> out;
  out.reserve(6 + size);
  EncodeFixed(out);
  applicationContext.Encode(out);
  for (auto& item : items) item.Write(out);
  // This gets the vector with the whole PDU so far, so the ranges listed in secrets can be
  // positions in the PDU.
  userInformation.Write(out, secrets);
  return out;
}

template <typename Items>
bool AssociationPDU::WriteWith(Buffer& link, Items& items, const char* title, const char* flushError) {
  SecretRanges secrets;
  const std::vector<uint8_t> pdu = EncodeWith(items, title, &secrets);
  if (SendPDU(link, pdu, secrets)) return true;
  WriteLog(std::string("ERROR, ") + flushError);
  return false;
}

// ---- A-ASSOCIATE-RQ ----

std::vector<uint8_t> AAssociateRQ::Encode(SecretRanges* secrets) {
  return EncodeWith(presentationContexts, "INFO, AAssociateRQ::Write", secrets);
}

bool AAssociateRQ::Write(Buffer& link) {
  return WriteWith(link, presentationContexts, "INFO, AAssociateRQ::Write", "AAssociateRQ::Write Link.Flush()");
}

bool AAssociateRQ::Parse(uint32_t pduLength, const std::vector<uint8_t>& bytes, SecretRanges* secrets) {
  // The object may have been used before; contexts of an earlier request must not mix with these.
  presentationContexts.clear();
  userInformation = UserInformation();
  // The vector starts after the six header bytes; the 6 makes positions count from the start of
  // the PDU, as the dump does.
  ByteReader body(bytes.data(), bytes.size(), 6);
  if (!ParseFixed(pduLength, body, "AAssociateRQ::Read")) return false;
  if (LogLevel.load() > 1) LogFields("INFO, AAssociateRQ::Read");
  // Each round consumes an item header of four bytes at least, so the loop ends even with empty
  // items.
  while (!body.AtEnd()) {
    ItemHeader header;
    ByteReader item;
    if (!ReadItem(body, header, item, "AAssociateRQ::Read")) return false;
    if (header.type == 0x10) {
      if (!applicationContext.Parse(header, item, "AAssociateRQ::Read")) return false;
    } else if (header.type == 0x20) {
      PresentationContext context;
      if (!context.Read(header, item)) return false;
      presentationContexts.push_back(std::move(context));
    } else if (header.type == 0x50) {
      if (userInformation.Read(header, item, secrets) == UserInformationParse::Malformed) return false;
    } else {
      WriteLog("WARNING, AAssociateRQ::Read Unknown Packet");
      WriteLog("WARNING, AAssociateRQ::Read Count=-1");
      return false;
    }
  }
  return true;
}

bool AAssociateRQ::Read(Buffer& link) {
  uint32_t pduLength = 0;
  std::vector<uint8_t> body;
  if (!ReadPDUHeader(link, 0x01, kMaxAssociationPDULength, false, pduLength, "AAssociateRQ::Read") ||
      !ReadPDUBody(link, pduLength, body))
    return false;
  SecretRanges secrets;
  const bool parsed = Parse(pduLength, body, &secrets);
  if (!parsed) MaskAfterFixedPart(secrets, 6 + body.size());
  DumpPDU(JoinPDU(0x01, pduLength, body), secrets, DumpDirection::Received);
  return parsed;
}

// ---- A-ASSOCIATE-AC ----

std::vector<uint8_t> AAssociateAC::Encode(SecretRanges* secrets) {
  return EncodeWith(presentationContextAccepts, "INFO, AAssociateAC::Write", secrets);
}

bool AAssociateAC::Write(Buffer& link) {
  return WriteWith(link, presentationContextAccepts, "INFO, AAssociateAC::Write", "AAssociateAC::Write Link.Flush()");
}

// Unlike in the request, an unknown item type is no failure: contexts already read stay in the
// list and the caller can go on with them. A broken item still gives Failed.
AssociateACRead AAssociateAC::Parse(uint32_t pduLength, const std::vector<uint8_t>& bytes,
                                    SecretRanges* secrets) {
  presentationContextAccepts.clear();
  userInformation = UserInformation();
  ByteReader body(bytes.data(), bytes.size(), 6);
  if (!ParseFixed(pduLength, body, "AAssociateAC::Read")) return AssociateACRead::Failed;
  if (LogLevel.load() > 2) LogFields("INFO, AAssociateAC::Read");
  while (!body.AtEnd()) {
    ItemHeader header;
    ByteReader item;
    if (!ReadItem(body, header, item, "AAssociateAC::Read")) return AssociateACRead::Failed;
    if (header.type == 0x10) {
      if (!applicationContext.Parse(header, item, "AAssociateAC::Read")) return AssociateACRead::Failed;
    } else if (header.type == 0x21) {
      PresentationContextAccept accept;
      if (!accept.Read(header, item)) return AssociateACRead::Failed;
      presentationContextAccepts.push_back(std::move(accept));
    } else if (header.type == 0x50) {
      if (userInformation.Read(header, item, secrets) == UserInformationParse::Malformed)
        return AssociateACRead::Failed;
    } else {
      return AssociateACRead::UnknownItem;  // the rest of the PDU is dropped
    }
  }
  return AssociateACRead::Ok;
}

AssociateACRead AAssociateAC::Read(Buffer& link) {
  uint32_t pduLength = 0;
  std::vector<uint8_t> body;
  if (!ReadPDUHeader(link, 0x02, kMaxAssociationPDULength, false, pduLength, "AAssociateAC::Read") ||
      !ReadPDUBody(link, pduLength, body))
    return AssociateACRead::Failed;
  SecretRanges secrets;
  const AssociateACRead result = Parse(pduLength, body, &secrets);
  // UnknownItem is masked like a failure: the identity may stand behind the item where the parse
  // stopped.
  if (result != AssociateACRead::Ok) MaskAfterFixedPart(secrets, 6 + body.size());
  DumpPDU(JoinPDU(0x02, pduLength, body), secrets, DumpDirection::Received);
  return result;
}

// ---- A-ASSOCIATE-RJ ----

bool AAssociateRJ::ReadDynamic(Buffer& link) {
  std::vector<uint8_t> body;
  // The four fields below are indexed without a check of their own, so the body must hold at least
  // four bytes; the fixed length handed to ReadPDUHeader is there for that.
  if (!ReadPDUHeader(link, 0x03, kFixedPDULength, true, length, "AAssociateRJ::ReadDynamic") ||
      !ReadPDUBody(link, length, body))
    return false;
  DumpPDU(JoinPDU(0x03, length, body), {}, DumpDirection::Received);
  reserved2 = body[0];
  result = body[1];
  source = body[2];
  reason = body[3];
  return true;
}

// The same reason number means different things by source, hence the nested choice: reason 2 is
// application-context-name-not-supported from source 1, protocol-version-not-supported from 2 and
// local-limit-exceeded from 3. The numbers are printed beside the words, so a code without a name
// can still be read.
std::string AAssociateRJ::Describe() const {
  const char* resultText = result == 1 ? "rejected-permanent" : result == 2 ? "rejected-transient" : "unknown";
  const char* sourceText = source == 1   ? "service-user"
                           : source == 2 ? "service-provider (ACSE)"
                           : source == 3 ? "service-provider (presentation)"
                                         : "unknown";
  const char* reasonText = "unknown";
  if (source == 1) {
    reasonText = reason == 1   ? "no-reason-given"
                 : reason == 2 ? "application-context-name-not-supported"
                 : reason == 3 ? "calling-AE-title-not-recognized"
                 : reason == 7 ? "called-AE-title-not-recognized"
                               : "unknown";
  } else if (source == 2) {
    reasonText = reason == 1 ? "no-reason-given" : reason == 2 ? "protocol-version-not-supported" : "unknown";
  } else if (source == 3) {
    reasonText = reason == 1 ? "temporary-congestion" : reason == 2 ? "local-limit-exceeded" : "unknown";
  }
  return "Result: " + Number(result) + " (" + resultText + "), Source: " + Number(source) + " (" +
         sourceText + "), Reason: " + Number(reason) + " (" + reasonText + ")";
}

}  // namespace vrk
