// Reading and writing whole data sets and nested items over a BufData (the reader
// itself: data_set_reader.h).
#include <string>
#include <vector>

#include "core/buf_data.h"
#include "core/data_set_reader.h"
#include "core/dictionary.h"
#include "core/element_header.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

bool BufData::WriteDataSet(const DcmObj& dataSet) {
  // Only ever switches to big-endian; for other syntaxes the buffer keeps the order it had.
  if (dataSet.transferSyntax == kExplicitVRBigEndian) bigEndian = true;
  return WriteElementsInOrder(*this, dataSet, {dataSet.explicitVR, dataSet.explicitVR});
}

bool BufData::ReadDataSet(DcmObj& dataSet) { return ReadDataSetFrom(ms, dataSet, bigEndian); }

bool BufData::ReadHeaderSet(DcmObj& dataSet, bool explicitVR) {
  return ReadHeaderSetFrom(ms, dataSet, explicitVR, bigEndian);
}

void DcmObj::EncodeItem(DcmTag& out, uint16_t group, uint16_t element, const DcmObj& nested) {
  BufData buffer(nested.bigEndian);
  out.bigEndian = nested.bigEndian;
  out.group = group;
  out.element = element;
  out.vr = group == 0xFFFE ? "" : "SQ";
  WriteElementsInOrder(buffer, nested, {nested.explicitVR, nested.explicitVR});
  // DICOM values have even length, so 13 bytes get a zero byte and become 14.
  if (buffer.ms.Size() % 2 != 0) {
    const uint8_t pad = 0;
    buffer.ms.Write(&pad, 1);
  }
  // Taken after the padding, so it counts the pad byte, and before the move below, which gives the
  // buffer's bytes away.
  out.length = static_cast<uint32_t>(buffer.ms.Size());
  out.data = std::move(buffer.ms.bytes);
}

bool DcmObj::ParseItem(const DcmTag& tag, DcmObj& nested) {
  // An empty item is valid: it succeeds and adds nothing to `nested`.
  if (!tag.HasValue()) return true;
  ByteView value(tag.data.data(), tag.data.size());
  // The walker reads the tag's bytes in place, in the tag's byte order but with the VR form that
  // the caller set on `nested`.
  ElementWalker<ByteView> walker(value, nested.explicitVR, tag.bigEndian, false);
  while (!value.AtEnd()) {
    auto element = std::make_unique<DcmTag>();
    ReadStatus status = walker.Next(*element);
    // Elements appended before the failure stay in `nested`.
    if (status != ReadStatus::Ok) return false;
    nested.Append(std::move(element));
  }
  return true;
}

}  // namespace vrk
