// Reading and writing whole data sets and nested items over a BufData.
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "core/dictionary.h"
#include "core/element_header.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

void ApplyDictionaryVR(DcmTag& tag, bool unknownSequenceRule) {
  tag.LookupVR();
  if (unknownSequenceRule && tag.vr == "UN" && tag.IsUndefinedLength()) tag.vr = "SQ";
}

// Walks the elements of one encoded data set and knows, for each, the encoding it is
// in and where it stands in the nesting (see EncodingLevels). Elements read in
// implicit VR get the dictionary's VR; with the unknown-sequence rule, an unknown tag
// of undefined length is a sequence.
class ElementWalker {
 public:
  ElementWalker(BufData& buffer, bool explicitVR, bool unknownSequenceRule)
      : buffer_(buffer), levels_(explicitVR, buffer.bigEndian), unknownSequenceRule_(unknownSequenceRule) {}

  ReadStatus Next(DcmTag& tag) {
    bool explicitNow = levels_.ExplicitNow();
    ReadStatus status = buffer_.ReadElement(tag, explicitNow, levels_.BigEndianNow());
    if (status != ReadStatus::Ok) return status;
    if (!explicitNow) ApplyDictionaryVR(tag, unknownSequenceRule_);
    ElementHeader header{tag.group, tag.element, tag.vr, tag.length};
    step_ = levels_.Track(header);
    tag.vr = std::move(header.vr);
    if (levels_.TooDeep()) {
      WriteLog("ERROR, BufData::ReadTag, (" + Hex4(tag.group) + "," + Hex4(tag.element) +
               ") opens a level beyond " + std::to_string(kMaxNestingDepth) + " nested sequences");
      return ReadStatus::Failed;
    }
    return status;
  }

  // Where the element just read stands.
  const NestingStep& Step() const { return step_; }
  // Open sequences, items and encapsulated data around the position.
  size_t Depth() const { return levels_.Depth(); }

 private:
  BufData& buffer_;
  EncodingLevels levels_;
  bool unknownSequenceRule_;
  NestingStep step_;
};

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
  ElementWalker walker(*this, dataSet.explicitVR, true);
  while (!ms.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      WarnTruncatedHeader("BufData::ReadDataSet", ms);
      break;
    }
    if (status == ReadStatus::Failed) return false;
    if (tag->group == 0x0000 && tag->element == 0x0000 && tag->length == 0) break;
    if (tag->group == 0x0002) continue;
    dataSet.Append(std::move(tag));
  }
  // As dcmtk does, what was read stands; the writers add the missing delimiters.
  if (walker.Depth() > 0)
    WriteLog("WARNING, BufData::ReadDataSet, the data set ends inside " + std::to_string(walker.Depth()) +
             " sequence or item level(s) of undefined length: delimiters missing");
  return true;
}

bool BufData::ReadHeaderSet(DcmObj& dataSet, bool explicitVR) {
  ElementWalker walker(*this, explicitVR, true);
  while (!ms.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      WarnTruncatedHeader("BufData::ReadHeaderSet", ms);
      return true;
    }
    if (status == ReadStatus::Failed) return false;
    bool last = walker.Step().TopLevel() && ((tag->group == 0x0028 && tag->element >= 0x1055) ||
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
  ElementWalker walker(buffer, nested.explicitVR, false);
  while (!buffer.ms.AtEnd()) {
    auto element = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*element);
    if (status != ReadStatus::Ok) return false;
    nested.Append(std::move(element));
  }
  return true;
}

}  // namespace vrk
