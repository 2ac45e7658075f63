#pragma once
// Writing element values in another encoding than the one they were read in: the
// fixed-size binary VRs are swapped unit by unit when the byte order changes, and the
// encoded data sets inside defined-length sequences and items are decoded and encoded
// again when the byte order or the explicitness of the VR changes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

class BufData;

// The size of the units a value of this VR is swapped in; 0 for byte-ordered values.
size_t SwapUnitOf(std::string_view vr);

// Reverses the bytes of every unit of `unit` bytes; false when the size is not a
// whole number of units.
bool SwapUnits(std::vector<uint8_t>& bytes, size_t unit);

// How the values of a data set are written: in the buffer's byte order, in
// `targetExplicit` VR, from nested encodings made in `sourceExplicit` VR.
struct EncodingChange {
  bool targetExplicit = false;
  bool sourceExplicit = false;
};

// Writes the elements of a list in order, in the buffer's byte order and the target
// VR encoding. False when a value cannot be converted (a malformed nested encoding,
// a value that is not a whole number of units); the failure is logged.
bool WriteElementsInOrder(BufData& out, const DcmObj& dataSet, EncodingChange change,
                          int depth = 0);

// Puts every value of the data set into the given byte order, in memory (values of the
// fixed-size binary VRs swapped, nested sequences re-encoded), and sets its flag. False,
// with the data set partly converted, when a value cannot be converted.
bool ConvertByteOrder(DcmObj& dataSet, bool toBigEndian);

}  // namespace vrk
