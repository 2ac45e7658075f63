#pragma once
// The one data-set reader, over any byte source: a memory stream (network messages,
// files held whole), a view of an element's value (nested items) or a file read in
// sequence (whole files, whose values are read straight into their elements). A
// source offers:
//   bool Read(void* destination, size_t n)   nothing read and false when fewer remain
//   bool Peek(void* destination, size_t n)   the same without moving on
//   bool Skip(uint64_t n)
//   bool ReadValue(std::vector<uint8_t>& value, size_t n)   n bytes into `value`
//   uint64_t Size(), Position(), Remaining();  bool AtEnd()
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/buf_data.h"
#include "core/dcm_obj.h"
#include "core/element_header.h"
#include "core/log_writer.h"
#include "core/nesting.h"

namespace vrk {

// Reads one element at the source's position into a fresh `tag`.
template <typename Source>
ReadStatus ReadElementFrom(Source& source, DcmTag& tag, bool explicitVR, bool bigEndianOrder) {
  ElementHeader header;
  bool complete = ReadElementHeader(source, explicitVR, bigEndianOrder, header);
  tag = DcmTag();
  tag.group = header.group;
  tag.element = header.element;
  tag.vr = std::move(header.vr);
  tag.length = header.length;
  tag.bigEndian = bigEndianOrder;
  if (!complete) return ReadStatus::EndOfStream;

  if (!tag.HasValue()) return ReadStatus::Ok;
  if (tag.length > source.Remaining()) {
    // Never trust a declared length beyond the bytes that are there: no allocation,
    // no value made up of what is not in the stream.
    WriteLog("ERROR: BufData::ReadTag, (" + Hex4(tag.group) + "," + Hex4(tag.element) +
             ") tag->length=" + std::to_string(tag.length) + ", MS Size=" + std::to_string(source.Size()) +
             ", MS Pos=" + std::to_string(source.Position()));
    return ReadStatus::Failed;
  }
  if (!source.ReadValue(tag.data, tag.length)) {
    WriteLog("ERROR: BufData::ReadTag, (" + Hex4(tag.group) + "," + Hex4(tag.element) +
             ") value could not be read, MS Pos=" + std::to_string(source.Position()));
    return ReadStatus::Failed;
  }
  return ReadStatus::Ok;
}

namespace detail {

inline void ApplyDictionaryVR(DcmTag& tag, bool unknownSequenceRule) {
  tag.LookupVR();
  if (unknownSequenceRule && tag.vr == "UN" && tag.IsUndefinedLength()) tag.vr = "SQ";
}

template <typename Source>
void WarnTruncatedHeader(const char* where, const Source& source) {
  WriteLog(std::string("WARNING, ") + where + ", data set ends inside an element header, MS Size=" +
           std::to_string(source.Size()));
}

}  // namespace detail

// Walks the elements of one encoded data set and knows, for each, the encoding it is
// in and where it stands in the nesting (see EncodingLevels). Elements read in
// implicit VR get the dictionary's VR; with the unknown-sequence rule, an unknown tag
// of undefined length is a sequence.
template <typename Source>
class ElementWalker {
 public:
  ElementWalker(Source& source, bool explicitVR, bool bigEndian, bool unknownSequenceRule)
      : source_(source), levels_(explicitVR, bigEndian), unknownSequenceRule_(unknownSequenceRule) {}

  ReadStatus Next(DcmTag& tag) {
    bool explicitNow = levels_.ExplicitNow();
    ReadStatus status = ReadElementFrom(source_, tag, explicitNow, levels_.BigEndianNow());
    if (status != ReadStatus::Ok) return status;
    if (!explicitNow) detail::ApplyDictionaryVR(tag, unknownSequenceRule_);
    ElementHeader header{tag.group, tag.element, std::move(tag.vr), tag.length};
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
  Source& source_;
  EncodingLevels levels_;
  bool unknownSequenceRule_;
  NestingStep step_;
};

// Reads elements to the end of the source and appends them (see BufData::ReadDataSet).
template <typename Source>
bool ReadDataSetFrom(Source& source, DcmObj& dataSet, bool bigEndian) {
  ElementWalker<Source> walker(source, dataSet.explicitVR, bigEndian, true);
  while (!source.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      detail::WarnTruncatedHeader("BufData::ReadDataSet", source);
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

// Reads up to and including the first top-level element past the image pixel module's
// attributes, or the pixel data (see BufData::ReadHeaderSet).
template <typename Source>
bool ReadHeaderSetFrom(Source& source, DcmObj& dataSet, bool explicitVR, bool bigEndian) {
  ElementWalker<Source> walker(source, explicitVR, bigEndian, true);
  while (!source.AtEnd()) {
    auto tag = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*tag);
    if (status == ReadStatus::EndOfStream) {
      detail::WarnTruncatedHeader("BufData::ReadHeaderSet", source);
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

}  // namespace vrk
