#pragma once
// Native pixel data written in a target transfer syntax: JPEG lossless, baseline and
// extended, JPEG 2000 lossless and lossy, or native.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

// What the conversion gathered of the image.
struct PixelParameters {
  uint16_t rows = 1, columns = 1, bitsAllocated = 1, bitsStored = 1, pixelRepresentation = 0;
  bool colour = false;
  uint32_t frames = 1;
  float slope = 1.0f, intercept = 0.0f;
  std::string modality;

  uint16_t Samples() const { return colour ? 3 : 1; }
  // Bytes of one native frame, and of all of them; 64-bit, never wrapping.
  uint64_t FrameSize() const;
  uint64_t TotalSize() const { return FrameSize() * frames; }
};

// How a lossy coder changed the samples: stored = clamp((value * slope + intercept +
// offset) >> shift), so that the modality values come back as stored * 2^shift -
// offset. `rescaled` is false when the stored samples were coded as they were.
struct LossyTransform {
  bool rescaled = false;
  int shift = 0;
  int offset = 0;
  uint16_t bitsStored = 0;  // of the coded samples
};

// One byte per sample for 8-bit JPEG from 16-bit words.
void ShiftTo8Bits(uint8_t* out, const uint8_t* words, const PixelParameters& image,
                  uint64_t frameSize, LossyTransform& transform);
// 16-bit words made 12-bit (0..4095) for 12-bit JPEG, in place.
void PrepareLossyPixels(uint8_t* words, const PixelParameters& image, uint64_t frameSize,
                        LossyTransform& transform);

}  // namespace vrk
