#pragma once
// The start of a DICOM Part 10 file, read from any byte source of data_set_reader.h:
// the preamble, "DICM" and the file meta group, and the encoding its transfer syntax
// gives the data set that follows.
#include <algorithm>
#include <cstdint>
#include <string>

#include "core/data_set_reader.h"
#include "core/dcm_obj.h"
#include "core/uids.h"

namespace vrk {

namespace part10 {
constexpr size_t kPreambleSize = 128;
constexpr size_t kMetaStart = 132;  // after the preamble and "DICM"
}  // namespace part10

// Reads the preamble, "DICM" and the meta group from the start of a source, keeping
// the first non-empty transfer syntax; the source is left at the data set's first
// element.
template <typename Source>
bool ReadMetaFrom(Source& source, std::string& transferSyntax) {
  static const uint8_t kMagic[4] = {'D', 'I', 'C', 'M'};
  uint8_t magic[4];
  if (source.Size() < part10::kMetaStart || !source.Skip(part10::kPreambleSize) || !source.Read(magic, 4) ||
      !std::equal(kMagic, kMagic + 4, magic))
    return false;
  transferSyntax.clear();
  while (!source.AtEnd()) {
    // The data set may be in another encoding: look no further than its first
    // element. Anything outside group 0002 (also the illegal groups 0000 and 0001
    // that some writers put first) belongs to it.
    uint8_t group[2] = {0, 0};
    source.Peek(group, 2);
    if (group[0] != 0x02 || group[1] != 0x00) return true;
    DcmTag tag;
    ReadStatus status = ReadElementFrom(source, tag, true, false);
    if (status == ReadStatus::EndOfStream) break;
    if (status == ReadStatus::Failed) return false;
    if (tag.Is(0x0002, 0x0010) && transferSyntax.empty()) transferSyntax = tag.GetString();
  }
  source.Skip(source.Remaining());
  return true;
}

// The encoding that a transfer syntax implies for the data set.
inline void ApplyTransferSyntax(DcmObj& dataSet) {
  dataSet.explicitVR = dataSet.transferSyntax != kImplicitVRLittleEndian;
  if (dataSet.transferSyntax == kExplicitVRBigEndian) dataSet.bigEndian = true;
}

}  // namespace vrk
