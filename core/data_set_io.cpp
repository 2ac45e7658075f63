// Reading and writing whole data sets and nested items over a BufData.
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "core/dictionary.h"
#include "core/element_header.h"
#include "core/log_writer.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

// Walks the elements of one encoded data set and knows, for each, the encoding it is
// in (see EncodingLevels).
class ElementWalker {
 public:
  ElementWalker(BufData& buffer, bool explicitVR)
      : buffer_(buffer), levels_(explicitVR, buffer.bigEndian) {}

  ReadStatus Next(DcmTag& tag) {
    bool explicitNow = levels_.ExplicitNow();
    ReadStatus status = buffer_.ReadElement(tag, explicitNow, levels_.BigEndianNow());
    if (status != ReadStatus::Ok) return status;
    readImplicit_ = !explicitNow;
    ElementHeader header{tag.group, tag.element, tag.vr, tag.length};
    levels_.Track(header);
    tag.vr = std::move(header.vr);
    return status;
  }

  // The element just read was read in implicit VR (its VR is the caller's to set).
  bool ReadImplicit() const { return readImplicit_; }
  // Open undefined-length sequences (and encapsulated pixel data) around the position.
  size_t Depth() const { return levels_.Depth(); }

 private:
  BufData& buffer_;
  EncodingLevels levels_;
  bool readImplicit_ = false;
};

void ApplyDictionaryVR(DcmTag& tag, bool unknownSequenceRule) {
  tag.LookupVR();
  if (unknownSequenceRule && tag.vr == "UN" && tag.IsUndefinedLength()) tag.vr = "SQ";
}

void WarnTruncatedHeader(const char* where, const MemoryStream& ms) {
  WriteLog(std::string("WARNING, ") + where + ", data set ends inside an element header, MS Size=" +
           std::to_string(ms.Size()));
}

}  // namespace

bool BufData::WriteDataSet(const DcmObj& dataSet) {
  if (dataSet.transferSyntax == kExplicitVRBigEndian) bigEndian = true;
  return WriteElementsInOrder(*this, dataSet, {dataSet.explicitVR, dataSet.explicitVR});
}

bool BufData::ReadDataSet(DcmObj& dataSet) {
  ElementWalker walker(*this, dataSet.explicitVR);
  while (!ms.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      WarnTruncatedHeader("BufData::ReadDataSet", ms);
      return true;
    }
    if (status == ReadStatus::Failed) return false;
    if (tag->group == 0x0000 && tag->element == 0x0000 && tag->length == 0) return true;
    if (walker.ReadImplicit()) ApplyDictionaryVR(*tag, true);
    if (tag->group == 0x0002) continue;
    dataSet.Append(std::move(tag));
  }
  return true;
}

bool BufData::ReadHeaderSet(DcmObj& dataSet, bool explicitVR) {
  ElementWalker walker(*this, explicitVR);
  while (!ms.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    bool topLevel = walker.Depth() == 0;
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      WarnTruncatedHeader("BufData::ReadHeaderSet", ms);
      return true;
    }
    if (status == ReadStatus::Failed) return false;
    if (walker.ReadImplicit()) ApplyDictionaryVR(*tag, true);
    bool last = topLevel && ((tag->group == 0x0028 && tag->element >= 0x1055) ||
                             tag->Is(0x7FE0, 0x0010));
    dataSet.Append(std::move(tag));
    if (last) return true;
  }
  return true;
}

void DcmObj::EncodeItem(DcmTag& out, uint16_t group, uint16_t element, const DcmObj& nested) {
  BufData buffer(nested.bigEndian);
  out.bigEndian = nested.bigEndian;
  out.group = group;
  out.element = element;
  out.vr = group == 0xFFFE ? "" : "SQ";
  WriteElementsInOrder(buffer, nested, {nested.explicitVR, nested.explicitVR});
  if (buffer.ms.Size() % 2 != 0) {
    const uint8_t pad = 0;
    buffer.ms.Write(&pad, 1);
  }
  out.length = static_cast<uint32_t>(buffer.ms.Size());
  out.data = std::move(buffer.ms.bytes);
}

bool DcmObj::ParseItem(const DcmTag& tag, DcmObj& nested) {
  if (!tag.HasValue()) return true;
  BufData buffer(tag.bigEndian);
  buffer.ms.bytes = tag.data;
  ElementWalker walker(buffer, nested.explicitVR);
  while (!buffer.ms.AtEnd()) {
    auto element = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*element);
    if (status != ReadStatus::Ok) return false;
    if (walker.ReadImplicit()) ApplyDictionaryVR(*element, false);
    nested.Append(std::move(element));
  }
  return true;
}

}  // namespace vrk
