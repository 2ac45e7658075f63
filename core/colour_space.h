#pragma once
// Colour-space conversion of 8-bit samples.
#include <cstdint>

namespace vrk {

// One full-range YCbCr pixel (YBR_FULL) to R, G, B, each truncated and clamped to 0..255.
inline void YbrFullToRgbPixel(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb) {
  auto clamp = [](double v) -> uint8_t { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); };
  double blue = cb - 128.0, red = cr - 128.0;
  rgb[0] = clamp(y + 1.402 * red);
  rgb[1] = clamp(y - 0.344136 * blue - 0.714136 * red);
  rgb[2] = clamp(y + 1.772 * blue);
}

}  // namespace vrk
