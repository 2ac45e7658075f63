#pragma once
// Decoded images built in memory for the display tests: a grey or colour frame of given
// samples, normalised as a loaded frame would be.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

namespace vrk::test {

inline std::unique_ptr<TImages> GreyImage(uint16_t rows, uint16_t columns, uint16_t bits,
                                          const std::vector<int32_t>& samples, bool pixelSigned = false,
                                          const std::string& photometric = "MONOCHROME2") {
  auto image = std::make_unique<TImages>();
  image->rows = rows;
  image->columns = columns;
  image->bitsAllocated = bits;
  image->bitsStored = bits;
  image->pixelRepresentation = pixelSigned ? 1 : 0;
  image->photometricInterpretation = photometric;
  image->inverted = photometric == "MONOCHROME1";
  FrameRecord frame;
  for (int32_t v : samples) {
    frame.push_back(static_cast<uint8_t>(v));
    if (bits == 16) frame.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
  }
  image->LFrames.push_back(std::move(frame));
  image->Normalizar(0);
  return image;
}

inline std::unique_ptr<TImages> ColourImage(uint16_t rows, uint16_t columns, const std::vector<uint8_t>& rgb) {
  auto image = std::make_unique<TImages>();
  image->rows = rows;
  image->columns = columns;
  image->bitsAllocated = 8;
  image->colour = true;
  image->samplesPerPixel = 3;
  image->pixelForm = PixelForm::Rgb;
  image->photometricInterpretation = "RGB";
  image->LFrames.push_back(rgb);
  image->Normalizar(0);
  return image;
}

// A frame of rows x columns samples from a function of (column, row).
template <typename F>
std::vector<int32_t> Samples(uint16_t rows, uint16_t columns, F value) {
  std::vector<int32_t> out;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) out.push_back(value(x, y));
  return out;
}

}  // namespace vrk::test
