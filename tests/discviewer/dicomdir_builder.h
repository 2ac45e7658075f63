/*
 * Turns a flat list of record descriptions into the bytes of a DICOMDIR held in memory. Records
 * refer to each other by list index, and Build turns these into file offsets in two passes: it
 * encodes the records once to learn their sizes, adds the sizes up into positions, then encodes
 * them again with the real links. One style steers the VR form and byte order of the data set,
 * while the meta group has its own switch and ignores the byte order.
 */
#pragma once
// DICOMDIR files built byte by byte: records linked by their offsets, in explicit or
// implicit VR, little or big endian, with items of defined or undefined length, and
// links that may be bent on purpose (loops, offsets outside the file).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/dicom_bytes.h"

namespace vrk::test {

// Links are indexes into the list given to the builder. A record that no link reaches is still
// written to the file.
struct RecordSpec {
  std::string type;  // stored as given, padded to even length with a blank
  std::vector<std::pair<uint32_t, std::string>> keys;  // tag (group << 16 | element), text
  int next = -1;   // index of the next record of its level, -1 for none
  int lower = -1;  // index of the first record below, -1 for none
  // Offsets written instead of the linked records' (bent links).
  std::optional<uint32_t> nextOffset{}, lowerOffset{};
  bool omitLinks = false;  // leave out (0004,1400) and (0004,1420)
};

struct DicomdirStyle {
  bool explicitVR = true;
  bool bigEndian = false;
  bool undefinedItems = false;
  bool implicitMeta = false;  // the meta group itself in implicit VR
};

// Used for the VR written in explicit style and for the choice of padding byte, so it matters in
// implicit style too.
inline const char* KeyVR(uint32_t tag) {
  switch (tag) {
    case 0x00041500: case 0x00041430: case 0x00080060: return "CS";
    case 0x00041510: case 0x00041511: case 0x0020000D: case 0x0020000E: return "UI";
    case 0x00080020: return "DA";
    case 0x00080030: return "TM";
    case 0x00080050: case 0x00200010: return "SH";
    case 0x00100010: return "PN";
    case 0x00200011: case 0x00200013: return "IS";
    default: return "LO";
  }
}

class DicomdirBuilder {
 public:
  DicomdirBuilder(std::vector<RecordSpec> records, DicomdirStyle style)
      : records_(std::move(records)), style_(style) {}

  // The root is the index of the first top-level record; a negative one writes offset 0. The index
  // is not checked, so an empty list needs a negative root.
  Bytes Build(int root = 0) {
    // Record sizes do not depend on the offsets, so lay them out first.
    std::vector<Bytes> probe;
    for (size_t i = 0; i < records_.size(); ++i) probe.push_back(Record(i, {}));
    Bytes head = Head(0);
    Bytes meta = Meta();
    // Offsets count from the start of the file, and 132 is the preamble plus "DICM". In the
    // default style the first record lies at 132 + 98 + 46 + 12 = 288.
    uint32_t at = static_cast<uint32_t>(132 + meta.size() + head.size() + SequenceHeaderSize());
    offsets_.clear();
    for (const Bytes& r : probe) {
      offsets_.push_back(at);
      at += static_cast<uint32_t>(r.size());
    }
    Bytes out(128, 0);
    out.insert(out.end(), {'D', 'I', 'C', 'M'});
    out.insert(out.end(), meta.begin(), meta.end());
    Bytes rootHead = Head(root < 0 ? 0 : offsets_[root]);
    out.insert(out.end(), rootHead.begin(), rootHead.end());
    Tag(out, 0x0004, 0x1220);
    if (style_.explicitVR) {
      out.insert(out.end(), {'S', 'Q', 0, 0});
    }
    // The sequence has undefined length, so the delimiter after the last record is what ends it.
    Put32(out, 0xFFFFFFFF, style_.bigEndian);
    for (size_t i = 0; i < records_.size(); ++i) {
      Bytes r = Record(i, offsets_);
      out.insert(out.end(), r.begin(), r.end());
    }
    Tag(out, 0xFFFE, 0xE0DD);
    Put32(out, 0, style_.bigEndian);
    return out;
  }

  // In the order of the records; empty before the first Build and replaced by each later one.
  const std::vector<uint32_t>& Offsets() const { return offsets_; }

 private:
  // Must equal the bytes Build writes between the head and the first record, or all offsets shift:
  // tag 4, VR and reserved bytes 4 (explicit only), length 4.
  size_t SequenceHeaderSize() const { return style_.explicitVR ? 12 : 8; }

  void Tag(Bytes& out, uint16_t g, uint16_t e) const {
    Put16(out, g, style_.bigEndian);
    Put16(out, e, style_.bigEndian);
  }

  // The explicit form has a 16-bit length, so values must stay below 65536 bytes. The value is
  // copied as it stands; callers put numbers in the right byte order first.
  void Element(Bytes& out, uint32_t tag, const char* vr, const Bytes& value) const {
    Tag(out, static_cast<uint16_t>(tag >> 16), static_cast<uint16_t>(tag));
    if (style_.explicitVR) {
      out.push_back(static_cast<uint8_t>(vr[0]));
      out.push_back(static_cast<uint8_t>(vr[1]));
      Put16(out, static_cast<uint16_t>(value.size()), style_.bigEndian);
    } else {
      Put32(out, static_cast<uint32_t>(value.size()), style_.bigEndian);
    }
    out.insert(out.end(), value.begin(), value.end());
  }

  Bytes Long(uint32_t v) const {
    Bytes b;
    Put32(b, v, style_.bigEndian);
    return b;
  }

  static Bytes Padded(const std::string& text, const char* vr) {
    Bytes b(text.begin(), text.end());
    if (b.size() % 2) b.push_back(std::string(vr) == "UI" ? 0 : ' ');
    return b;
  }

  Bytes Meta() const {
    const std::string syntax = !style_.explicitVR ? "1.2.840.10008.1.2"
                               : style_.bigEndian ? "1.2.840.10008.1.2.2"
                                                  : "1.2.840.10008.1.2.1";
    Bytes body;
    auto add = [&](uint16_t e, const char* vr, const Bytes& value) {
      Put16(body, 0x0002);
      Put16(body, e);
      if (style_.implicitMeta) {
        Put32(body, static_cast<uint32_t>(value.size()));
      } else {
        body.push_back(static_cast<uint8_t>(vr[0]));
        body.push_back(static_cast<uint8_t>(vr[1]));
        // OB takes the long explicit header: two reserved bytes, then a 32-bit length.
        if (std::string(vr) == "OB") {
          Put16(body, 0);
          Put32(body, static_cast<uint32_t>(value.size()));
        } else {
          Put16(body, static_cast<uint16_t>(value.size()));
        }
      }
      body.insert(body.end(), value.begin(), value.end());
    };
    add(0x0001, "OB", Bytes{0, 1});
    add(0x0002, "UI", Padded("1.2.840.10008.1.3.10", "UI"));
    add(0x0003, "UI", Padded("1.2.3.4", "UI"));
    add(0x0010, "UI", Padded(syntax, "UI"));
    Bytes out;
    Put16(out, 0x0002);
    Put16(out, 0x0000);
    if (style_.implicitMeta) {
      Put32(out, 4);
    } else {
      out.insert(out.end(), {'U', 'L'});
      Put16(out, 4);
    }
    // The group length counts the bytes after itself, which is why the body is built first.
    Put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  Bytes Head(uint32_t root) const {
    Bytes out;
    Element(out, 0x00041130, "CS", Padded("TEST", "CS"));
    Element(out, 0x00041200, "UL", Long(root));
    Element(out, 0x00041202, "UL", Long(0));
    Element(out, 0x00041212, "US", Bytes{0, 0});
    return out;
  }

  Bytes Record(size_t index, const std::vector<uint32_t>& offsets) const {
    const RecordSpec& spec = records_[index];
    // A bent offset wins over the index. Without a link, or in the sizing pass with no offsets
    // yet, the result is 0, which takes the same four bytes.
    auto offsetOf = [&](int link, const std::optional<uint32_t>& bent) -> uint32_t {
      if (bent) return *bent;
      if (link < 0 || offsets.empty()) return 0;
      return offsets[static_cast<size_t>(link)];
    };
    Bytes body;
    if (!spec.omitLinks) Element(body, 0x00041400, "UL", Long(offsetOf(spec.next, spec.nextOffset)));
    // Both bytes are equal, so the value reads the same in either byte order.
    Element(body, 0x00041410, "US", Bytes{0xFF, 0xFF});
    if (!spec.omitLinks) Element(body, 0x00041420, "UL", Long(offsetOf(spec.lower, spec.lowerOffset)));
    Element(body, 0x00041430, "CS", Padded(spec.type, "CS"));
    for (const auto& [tag, text] : spec.keys) Element(body, tag, KeyVR(tag), Padded(text, KeyVR(tag)));
    Bytes out;
    Tag(out, 0xFFFE, 0xE000);
    Put32(out, style_.undefinedItems ? 0xFFFFFFFF : static_cast<uint32_t>(body.size()), style_.bigEndian);
    out.insert(out.end(), body.begin(), body.end());
    // The delimiter's 8 bytes are part of the record's size, so the next offset allows for them.
    if (style_.undefinedItems) {
      Tag(out, 0xFFFE, 0xE00D);
      Put32(out, 0, style_.bigEndian);
    }
    return out;
  }

  std::vector<RecordSpec> records_;
  DicomdirStyle style_;
  std::vector<uint32_t> offsets_;
};

}  // namespace vrk::test
