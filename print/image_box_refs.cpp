// The image box references of a film box N-CREATE response: the printer lists one
// Referenced SOP Class UID and Referenced SOP Instance UID per image box in its
// Referenced Image Box Sequence (2010,0510), in defined or undefined length. Other
// sequences of the response (dcmtk's print server echoes the Referenced Film Session
// Sequence, in undefined length, before it) hold references too, and are not boxes.
#include "print/dicom_print.h"

#include "core/nesting.h"

namespace vrk {

namespace {

bool IsSequenceOrItem(const DcmTag& tag) { return tag.vr == "SQ" || tag.group == 0xFFFE; }

void Store(const DcmTag& instance, const std::string& classUID, std::vector<ImageBox>& boxes, size_t& next) {
  if (next < boxes.size()) {
    boxes[next].BoxUID = instance.GetString();
    boxes[next].BoxClassUID = classUID;
  }
  ++next;
}

// One element of a set that lies `depth` levels deep: a defined-length sequence or
// item is read into, a reference taken.
void CollectElement(const DcmTag& tag, bool explicitVR, size_t depth, std::vector<ImageBox>& boxes, size_t& next,
                    std::string& classUID);

void Collect(const DcmObj& dataSet, std::vector<ImageBox>& boxes, size_t& next, std::string& classUID, size_t depth) {
  for (size_t i = 0; i < dataSet.Count(); ++i)
    CollectElement(dataSet.At(i), dataSet.explicitVR, depth, boxes, next, classUID);
}

void CollectElement(const DcmTag& tag, bool explicitVR, size_t depth, std::vector<ImageBox>& boxes, size_t& next,
                    std::string& classUID) {
  if (IsSequenceOrItem(tag)) {
    DcmObj nested;
    if (tag.HasValue() && ParseNestedSet(tag, explicitVR, depth, nested))
      Collect(nested, boxes, next, classUID, depth + 1);
  } else if (tag.Is(0x0008, 0x1150)) {
    classUID = tag.GetString();
  } else if (tag.Is(0x0008, 0x1155)) {
    Store(tag, classUID, boxes, next);
  }
}

}  // namespace

void CollectImageBoxRefs(const DcmObj& dataSet, std::vector<ImageBox>& boxes, size_t& next) {
  std::string classUID;
  Collect(dataSet, boxes, next, classUID, 0);
}

// The references of a film box N-CREATE response, into the film's boxes from box 0.
// An undefined-length box sequence stands in the response's own list, up to its
// delimiter; one of defined length holds its items encoded.
void StoreImageBoxRefs(const DcmObj& response, std::vector<ImageBox>& boxes) {
  size_t next = 0;
  bool inBoxSequence = false;
  std::string classUID;
  for (const auto& entry : NestedElements(response)) {
    const DcmTag& tag = *entry.tag;
    if (entry.step.TopLevel()) {
      inBoxSequence = tag.Is(0x2010, 0x0510) && tag.IsUndefinedLength();
      classUID.clear();
      DcmObj tree;
      if (tag.Is(0x2010, 0x0510) && tag.HasValue() && !tag.IsUndefinedLength() &&
          ParseNestedSet(tag, response.explicitVR, 0, tree))
        CollectImageBoxRefs(tree, boxes, next);
    } else if (inBoxSequence && !entry.step.opens && !entry.step.closes) {
      CollectElement(tag, response.explicitVR, entry.step.depth, boxes, next, classUID);
    }
  }
}

}  // namespace vrk
