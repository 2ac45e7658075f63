/*
 * Encodes and parses the variable items of an association PDU: UID items and the proposed and
 * answered presentation contexts. Reading goes through ReadItem, which splits off one item as a
 * reader of its own, so a parser cannot run into the item after it; contexts call it again for
 * their sub-items. Writing appends to a byte vector and recomputes the length fields from the
 * contents.
 */
#include "net/pdu_items.h"

#include <algorithm>

#include "core/log_writer.h"
#include "net/log_text.h"
#include "net/unique_counter.h"

namespace vrk {

namespace {

bool Protocol() { return LogLevel.load() > 1; }

void Log(const std::string& line) { WriteLog(line); }

std::string Number(uint32_t value) { return std::to_string(value); }

}  // namespace

// Takes a four-byte header and then the number of bytes it names; a length of 20 with 12 bytes
// left fails. On success `in` stands behind the item, ready for the next call, while body covers
// its contents alone.
bool ReadItem(ByteReader& in, ItemHeader& header, ByteReader& body, const char* where) {
  if (!in.U8(header.type) || !in.U8(header.reserved) || !in.U16(header.length)) {
    WriteLog(std::string("ERROR, ") + where + ", " + Number(static_cast<uint32_t>(in.Remaining())) +
             " bytes left, too few for an item header");
    return false;
  }
  if (!in.Sub(header.length, body)) {
    WriteLog(std::string("ERROR, ") + where + ", item 0x" + Hex2(header.type) + " of length " +
             Number(header.length) + " runs past its PDU (" + Number(static_cast<uint32_t>(in.Remaining())) +
             " bytes left)");
    return false;
  }
  return true;
}

// ---- UIDitem ----

void UIDitem::Set(uint8_t type, std::string text) {
  itemType = type;
  reserved = 0;
  uid = std::move(text);
  // Without the cap the cast would wrap: a text of 65536 characters would give 0.
  length = static_cast<uint16_t>(std::min<size_t>(uid.size(), UINT16_MAX));
}

void UIDitem::Encode(std::vector<uint8_t>& out) const {
  PutU8(out, itemType);
  PutU8(out, 0);
  // Counted from the text, because the length member may be stale if uid was assigned directly.
  PutU16(out, static_cast<uint16_t>(uid.size()));
  PutText(out, uid);
}

bool UIDitem::Parse(const ItemHeader& header, ByteReader& body, const char* where) {
  itemType = header.type;
  reserved = header.reserved;
  length = header.length;
  // The 16-bit length may name up to 65535 characters, so it is bounded before the text is taken.
  if (header.length > kMaxItemText) {
    WriteLog(std::string("ERROR, ") + where + ", UID of " + Number(header.length) +
             " characters in item 0x" + Hex2(header.type) + " is longer than its field");
    return false;
  }
  return body.Text(header.length, uid);
}

// ---- PresentationContext ----

PresentationContext::PresentationContext() : presentationContextID(UniqOdd8()) {}

// Whole strings are compared: a context proposing just 1.2.840.10008.1.2.1 does not propose
// 1.2.840.10008.1.2.
bool PresentationContext::Proposes(const std::string& transferSyntax) const {
  return std::any_of(transferSyntaxes.begin(), transferSyntaxes.end(),
                     [&](const UIDitem& item) { return item.uid == transferSyntax; });
}

// The 8 are the item header of four bytes, the context ID and three reserved bytes. With an
// abstract syntax and one transfer syntax of 17 characters each, the sub-items take 21 bytes
// apiece and the size is 50.
size_t PresentationContext::Size() const {
  size_t size = 8 + abstractSyntax.Size();
  for (const auto& item : transferSyntaxes) size += item.Size();
  return size;
}

void PresentationContext::LogFields(const char* title) const {
  Log(title);
  Log("ItemType: " + Number(itemType));
  Log("Reserved1: " + Number(reserved1));
  Log("Length: " + Number(length));
  Log("PresentationContextID: " + Number(presentationContextID));
  Log("Reserved2: " + Number(reserved2));
  Log("Reserved3: " + Number(reserved3));
  Log("Reserved4: " + Number(reserved4));
  Log("AbsSyntax: " + EscapeForLog(abstractSyntax.uid));
  for (const auto& item : transferSyntaxes) Log("TrnSyntax: " + EscapeForLog(item.uid));
}

bool PresentationContext::Write(std::vector<uint8_t>& out) {
  const size_t size = Size();
  // Tested on the full size, before the cast below cuts it to 16 bits. The length leaves out the
  // item header: 50 - 4 = 46.
  bool ok = size - 4 <= UINT16_MAX;
  length = static_cast<uint16_t>(size - 4);
  if (Protocol()) LogFields("INFO, PresentationContext::Write");
  PutU8(out, 0x20);
  PutU8(out, 0);
  PutU16(out, length);
  PutU8(out, presentationContextID);
  PutU8(out, 0);
  PutU8(out, 0);
  PutU8(out, 0);
  abstractSyntax.Encode(out);
  for (const auto& item : transferSyntaxes) item.Encode(out);
  if (transferSyntaxes.empty() || !ok) {
    WriteLog("ERROR, PresentationContext::Write");
    return false;
  }
  return true;
}

bool PresentationContext::Read(const ItemHeader& header, ByteReader& body) {
  itemType = header.type;
  reserved1 = header.reserved;
  length = header.length;
  transferSyntaxes.clear();
  abstractSyntax = UIDitem(0x30, "");
  bool ok = body.U8(presentationContextID) && body.U8(reserved2) && body.U8(reserved3) &&
            body.U8(reserved4);
  // Bytes 9 on: the abstract syntax sub-item, then one sub-item per transfer syntax.
  bool first = true;
  while (ok && !body.AtEnd()) {
    ItemHeader sub;
    ByteReader text;
    ok = ReadItem(body, sub, text, "PresentationContext::Read");
    if (!ok) break;
    UIDitem item;
    ok = item.Parse(sub, text, "PresentationContext::Read");
    // Position decides, not the sub-item's type: the first is the abstract syntax, the rest are
    // transfer syntaxes. A context with no transfer syntax reads successfully; the acceptor then
    // refuses it, as it finds nothing to choose.
    if (first) abstractSyntax = item;
    else transferSyntaxes.push_back(item);
    first = false;
  }
  if (!ok) {
    // The cast to a signed type comes before the minus, which on a size_t would wrap. Three bytes
    // left give Count=-4.
    WriteLog("WARNING, PresentationContext::Read Count=" + std::to_string(-static_cast<int64_t>(body.Remaining()) - 1));
    return false;
  }
  if (Protocol()) LogFields("INFO, PresentationContext::Read");
  return true;
}

// ---- PresentationContextAccept ----

PresentationContextAccept::PresentationContextAccept() : presentationContextID(UniqNext()) {}

namespace {

void LogAccept(const char* title, const PresentationContextAccept& item) {
  Log(title);
  Log("ItemType: " + Number(item.itemType));
  Log("Reserved1: " + Number(item.reserved1));
  Log("Length: " + Number(item.length));
  Log("PresentationContextID: " + Number(item.presentationContextID));
  Log("Reserved2: " + Number(item.reserved2));
  Log("Result: " + Number(item.result));
  Log("Reserved4: " + Number(item.reserved4));
  // Not part of the item on the wire; after a Read this is whatever the object held before.
  Log("AbsSyntax: " + EscapeForLog(item.abstractSyntax.uid));
  Log("TrnSyntax: " + EscapeForLog(item.transferSyntax.uid));
}

}  // namespace

// length counts what follows the item header: with a transfer syntax of 17 characters, 4 + 21 =
// 25. The transfer syntax sub-item is written for refused contexts as well.
bool PresentationContextAccept::Write(std::vector<uint8_t>& out) {
  length = static_cast<uint16_t>(Size() - 4);
  if (Protocol()) LogAccept("INFO, PresentationContextAccept::Write", *this);
  PutU8(out, 0x21);
  PutU8(out, 0);
  PutU16(out, length);
  PutU8(out, presentationContextID);
  PutU8(out, 0);
  PutU8(out, result);
  PutU8(out, 0);
  transferSyntax.Encode(out);
  return true;
}

bool PresentationContextAccept::Read(const ItemHeader& header, ByteReader& body) {
  itemType = header.type;
  reserved1 = header.reserved;
  length = header.length;
  // Emptied first, so that a refused context without the sub-item does not keep an earlier value.
  transferSyntax = UIDitem(0x40, "");
  if (!body.U8(presentationContextID) || !body.U8(reserved2) || !body.U8(result) ||
      !body.U8(reserved4)) {
    WriteLog("ERROR, PresentationContextAccept::Read, item of " + Number(header.length) +
             " bytes, too short");
    return false;
  }
  // One transfer syntax sub-item; a refused context may come without it.
  if (!body.AtEnd()) {
    ItemHeader sub;
    ByteReader text;
    if (!ReadItem(body, sub, text, "PresentationContextAccept::Read") ||
        !transferSyntax.Parse(sub, text, "PresentationContextAccept::Read"))
      return false;
  }
  if (Protocol()) LogAccept("INFO, PresentationContextAccept::Read", *this);
  return true;
}

}  // namespace vrk
