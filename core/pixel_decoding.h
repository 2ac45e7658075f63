#pragma once
// Compressed pixel data to native samples: one frame (Decompress, for the frame reader)
// or every frame of a data set (Decomp, for the transfer-syntax conversion). Native
// frames hold bytes for 8 bits allocated and little-endian words above, the samples of
// a pixel next to each other. A frame that cannot be decoded is a failure and its
// part of the output is zero-filled: never passed on as an image.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

// Decodes the compressed bytes of one frame into `out` (`capacity` bytes), by the
// transfer syntax; JPEG streams go to the decoder of their own precision (8-bit
// samples into 16-bit words are widened). The photometric interpretation serves RLE.
bool Decompress(uint8_t* out, uint64_t capacity, const uint8_t* in, uint32_t length,
                uint16_t bitsAllocated, std::string_view transferSyntax,
                std::string_view photometricInterpretation = {});

// A frame to decode no larger than it is needed: its full size and bytes, and the least
// that its larger side must keep.
struct ReducedRequest {
  uint32_t rows = 0, columns = 0;
  uint64_t frameSize = 0;  // bytes of the whole frame, as Decompress's capacity
  uint16_t bitsAllocated = 0;
  uint32_t minSide = 0;    // 0: the whole frame
};

// Decodes one frame at the smallest size that the codec offers whose larger side is still
// at least `minSide`: JPEG 2000 by its resolution levels, lossy JPEG at 1/2, 1/4 or 1/8;
// lossless JPEG, RLE and native frames whole. `out` takes the samples as Decompress
// writes them, for a frame of the decoded size, which goes to `rows` and `columns` (the
// full size when decoded whole). On failure `out` holds a zero-filled whole frame, as
// Decompress leaves it.
bool DecompressAtLeast(std::vector<uint8_t>& out, uint32_t& rows, uint32_t& columns, const ReducedRequest& request,
                       const uint8_t* in, uint32_t length, std::string_view transferSyntax,
                       std::string_view photometricInterpretation = {});

// Decodes every frame of the encapsulated pixel data whose (7FE0,0010) element stands at
// `pixelIndex` into `out` (`total` bytes, frames of total / frames bytes each) and
// removes the offset table, the fragments and the delimiter from the list. False, with
// the items left in place, when a frame cannot be found or decoded.
bool Decomp(DcmObj& dataSet, size_t pixelIndex, uint8_t* out, uint64_t total, uint32_t frames,
            uint16_t bitsAllocated);

// Decodes one frame of the encapsulated pixel data at `pixelIndex` into `out`, leaving
// the data set as it is.
bool DecodeOneFrame(const DcmObj& dataSet, size_t pixelIndex, uint32_t frame, uint32_t frames,
                    uint8_t* out, uint64_t frameSize, uint16_t bitsAllocated);

// One RLE Lossless fragment into one frame of `frameSize` bytes.
bool DecodeRLE(const uint8_t* fragment, uint32_t length, uint8_t* out, uint64_t frameSize,
               uint16_t bitsAllocated, std::string_view photometricInterpretation);

// One PackBits segment into `plane` (exactly `plane.size()` bytes); false when the
// segment ends before the plane is full.
bool DecodeRLESegment(const uint8_t* segment, uint32_t segmentLength, std::vector<uint8_t>& plane);

}  // namespace vrk
