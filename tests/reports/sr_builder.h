/*
 * The helpers for items and documents return a finished DcmObj by value. A leaf item starts from
 * ItemHead, gets its value appended and is passed by pointer to ContainerItem or Document, where
 * Sequence encodes it; the pointers must stay valid only for that call. Tags are added in
 * ascending order, as a DICOM data set requires. Unfolded derives the flat form from a finished
 * document, so both forms of a test carry the same values.
 */
#pragma once
// Structured reports built by hand for the reader's tests: code items, content items
// of each value type, containers, and the same documents with every sequence and item
// turned into undefined length (the flat form other systems write).
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk::test {

// Sets the explicit VR flag that encoding and parsing must share: AppendUnfolded prepares its
// targets with this before ParseItem reads what Sequence wrote.
inline DcmObj NestedSet() {
  DcmObj nested;
  nested.explicitVR = true;
  return nested;
}

// A sequence of defined length holding the items given.
inline std::unique_ptr<DcmTag> Sequence(uint16_t group, uint16_t element, const std::vector<const DcmObj*>& items) {
  DcmObj list = NestedSet();
  // Each item becomes an (FFFE,E000) tag in the list, and the list then becomes the value of the
  // sequence tag. An empty vector gives a sequence without items.
  for (const DcmObj* item : items) {
    auto encoded = std::make_unique<DcmTag>();
    DcmObj::EncodeItem(*encoded, 0xFFFE, 0xE000, *item);
    list.Append(std::move(encoded));
  }
  auto sequence = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*sequence, group, element, list);
  return sequence;
}

inline DcmObj Code(const std::string& value, const std::string& meaning) {
  DcmObj code = NestedSet();
  AddDcmTag(code, 0x0008, 0x0100, value);
  AddDcmTag(code, 0x0008, 0x0102, "99TEST");
  AddDcmTag(code, 0x0008, 0x0104, meaning);
  return code;
}

// An empty relationship leaves (0040,A010) out. The concept's code value is made from its meaning:
// "Diameter" gives "C-Diameter".
inline DcmObj ItemHead(const std::string& relationship, const std::string& valueType, const std::string& meaning) {
  DcmObj item = NestedSet();
  if (!relationship.empty()) AddDcmTag(item, 0x0040, 0xA010, relationship);
  AddDcmTag(item, 0x0040, 0xA040, valueType);
  const DcmObj conceptName = Code("C-" + meaning, meaning);
  item.Append(Sequence(0x0040, 0xA043, {&conceptName}));
  return item;
}

inline DcmObj TextItem(const std::string& meaning, const std::string& text) {
  DcmObj item = ItemHead("CONTAINS", "TEXT", meaning);
  AddDcmTag(item, 0x0040, 0xA160, text);
  return item;
}

inline DcmObj PersonItem(const std::string& name) {
  DcmObj item = ItemHead("HAS OBS CONTEXT", "PNAME", "Observer Name");
  AddDcmTag(item, 0x0040, 0xA123, name);
  return item;
}

// The number lies one level down, in the sequence (0040,A300), beside its units. Units "cm" become
// the code value "cm" with the meaning "Unit cm", so a test can tell which of the two the reader
// took.
inline DcmObj NumItem(const std::string& meaning, const std::string& number, const std::string& units) {
  DcmObj item = ItemHead("CONTAINS", "NUM", meaning);
  const DcmObj unit = Code(units, "Unit " + units);
  DcmObj measured = NestedSet();
  measured.Append(Sequence(0x0040, 0x08EA, {&unit}));
  AddDcmTag(measured, 0x0040, 0xA30A, number);
  item.Append(Sequence(0x0040, 0xA300, {&measured}));
  return item;
}

inline DcmObj CodeItem(const std::string& meaning, const std::string& value, const std::string& valueMeaning) {
  DcmObj item = ItemHead("CONTAINS", "CODE", meaning);
  const DcmObj code = Code(value, valueMeaning);
  item.Append(Sequence(0x0040, 0xA168, {&code}));
  return item;
}

inline DcmObj DateItem(const std::string& meaning, const std::string& date) {
  DcmObj item = ItemHead("CONTAINS", "DATE", meaning);
  AddDcmTag(item, 0x0040, 0xA121, date);
  return item;
}

inline DcmObj ContainerItem(const std::string& meaning, const std::vector<const DcmObj*>& children) {
  DcmObj item = ItemHead("CONTAINS", "CONTAINER", meaning);
  AddDcmTag(item, 0x0040, 0xA050, "SEPARATE");
  item.Append(Sequence(0x0040, 0xA730, children));
  return item;
}

// A document: header values, a root container titled `title`, its content.
inline DcmObj Document(const std::string& title, const std::vector<const DcmObj*>& content) {
  // The root has no relationship to a parent and carries header values, so it is put together here
  // and not through ItemHead.
  DcmObj ds = NestedSet();
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  AddDcmTag(ds, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.88.33");
  AddDcmTag(ds, 0x0010, 0x0010, "DOE^JANE");
  AddDcmTag(ds, 0x0040, 0xA040, "CONTAINER");
  const DcmObj conceptName = Code("T1", title);
  ds.Append(Sequence(0x0040, 0xA043, {&conceptName}));
  AddDcmTag(ds, 0x0040, 0xA050, "SEPARATE");
  ds.Append(Sequence(0x0040, 0xA730, content));
  return ds;
}

// The same data set with every sequence and item of defined length written out in
// place with undefined lengths and their delimiters.
inline void AppendUnfolded(const DcmObj& source, DcmObj& out) {
  for (const auto& entry : source.tags) {
    const DcmTag& tag = *entry;
    // A sequence already of undefined length has its items as separate tags after it in the same
    // list, so copying tag by tag keeps it whole.
    if (tag.vr != "SQ" || tag.IsUndefinedLength()) {
      out.Append(std::make_unique<DcmTag>(tag));
      continue;
    }
    out.Append(std::make_unique<DcmTag>(tag.group, tag.element, kUndefinedLength, nullptr, "SQ"));
    DcmObj items = NestedSet();
    DcmObj::ParseItem(tag, items);
    for (const auto& item : items.tags) {
      out.Append(std::make_unique<DcmTag>(0xFFFE, 0xE000, kUndefinedLength, nullptr, ""));
      DcmObj content = NestedSet();
      DcmObj::ParseItem(*item, content);
      // The recursion writes to the same out, so all levels end up in one list. A sequence with
      // one item of two plain tags becomes six entries: header, item, two tags, item delimiter,
      // sequence delimiter.
      AppendUnfolded(content, out);
      out.Append(std::make_unique<DcmTag>(0xFFFE, 0xE00D, 0, nullptr, ""));
    }
    out.Append(std::make_unique<DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, ""));
  }
}

inline DcmObj Unfolded(const DcmObj& source) {
  DcmObj out = NestedSet();
  out.transferSyntax = source.transferSyntax;
  AppendUnfolded(source, out);
  return out;
}

}  // namespace vrk::test
