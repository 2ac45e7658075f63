// The image box references of a film box N-CREATE response: the printer lists one
// Referenced SOP Class UID and Referenced SOP Instance UID per image box in its
// Referenced Image Box Sequence (2010,0510), in defined or undefined length. Other
// sequences of the response (dcmtk's print server echoes the Referenced Film Session
// Sequence, in undefined length, before it) hold references too, and are not boxes.
#include "print/dicom_print.h"

namespace vrk {

namespace {

constexpr int kMaxNesting = 64;

bool IsSequenceOrItem(const DcmTag& tag) { return tag.vr == "SQ" || tag.group == 0xFFFE; }

void Store(const DcmTag& instance, const std::string& classUID, std::vector<ImageBox>& boxes, size_t& next) {
  if (next < boxes.size()) {
    boxes[next].BoxUID = instance.GetString();
    boxes[next].BoxClassUID = classUID;
  }
  ++next;
}

void Collect(const DcmObj& dataSet, std::vector<ImageBox>& boxes, size_t& next, std::string& classUID, int depth) {
  for (size_t i = 0; i < dataSet.Count(); ++i) {
    const DcmTag& tag = dataSet.At(i);
    if (IsSequenceOrItem(tag) && tag.HasValue()) {
      if (depth >= kMaxNesting) continue;
      DcmObj nested;
      nested.explicitVR = dataSet.explicitVR;
      nested.bigEndian = dataSet.bigEndian;
      if (DcmObj::ParseItem(tag, nested)) Collect(nested, boxes, next, classUID, depth + 1);
    } else if (tag.Is(0x0008, 0x1150)) {
      classUID = tag.GetString();
    } else if (tag.Is(0x0008, 0x1155)) {
      Store(tag, classUID, boxes, next);
    }
  }
}

// The elements of an undefined-length sequence that starts at `first`, up to the
// sequence delimitation that closes it: the position after that delimitation.
size_t CollectFlatRun(const DcmObj& response, size_t first, std::vector<ImageBox>& boxes, size_t& next) {
  std::string classUID;
  int depth = 0;
  size_t i = first + 1;
  for (; i < response.Count(); ++i) {
    const DcmTag& tag = response.At(i);
    if (tag.Is(0xFFFE, 0xE0DD) && depth == 0) break;
    if (tag.IsUndefinedLength()) {
      ++depth;
    } else if (tag.Is(0xFFFE, 0xE00D) || tag.Is(0xFFFE, 0xE0DD)) {
      --depth;
    } else if (IsSequenceOrItem(tag) && tag.HasValue()) {
      DcmObj nested;
      nested.explicitVR = response.explicitVR;
      nested.bigEndian = response.bigEndian;
      if (DcmObj::ParseItem(tag, nested)) Collect(nested, boxes, next, classUID, 1);
    } else if (tag.Is(0x0008, 0x1150)) {
      classUID = tag.GetString();
    } else if (tag.Is(0x0008, 0x1155)) {
      Store(tag, classUID, boxes, next);
    }
  }
  return i;
}

// The position after the undefined-length sequence that starts at `first`.
size_t SkipFlatRun(const DcmObj& response, size_t first) {
  int depth = 0;
  size_t i = first + 1;
  for (; i < response.Count(); ++i) {
    const DcmTag& tag = response.At(i);
    if (tag.Is(0xFFFE, 0xE0DD) && depth == 0) break;
    if (tag.IsUndefinedLength()) ++depth;
    else if (tag.Is(0xFFFE, 0xE00D) || tag.Is(0xFFFE, 0xE0DD)) --depth;
  }
  return i;
}

}  // namespace

void CollectImageBoxRefs(const DcmObj& dataSet, std::vector<ImageBox>& boxes, size_t& next) {
  std::string classUID;
  Collect(dataSet, boxes, next, classUID, 0);
}

// The references of a film box N-CREATE response, into the film's boxes from box 0.
void StoreImageBoxRefs(const DcmObj& response, std::vector<ImageBox>& boxes) {
  size_t next = 0;
  for (size_t i = 0; i < response.Count(); ++i) {
    const DcmTag& tag = response.At(i);
    const bool boxSequence = tag.Is(0x2010, 0x0510);
    if (tag.IsUndefinedLength()) {
      i = boxSequence ? CollectFlatRun(response, i, boxes, next) : SkipFlatRun(response, i);
    } else if (boxSequence && tag.HasValue()) {
      DcmObj tree;
      tree.explicitVR = response.explicitVR;
      tree.bigEndian = response.bigEndian;
      if (DcmObj::ParseItem(tag, tree)) CollectImageBoxRefs(tree, boxes, next);
    }
  }
}

}  // namespace vrk
