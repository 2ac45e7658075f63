#pragma once
// A small RLE Lossless encoder for test fixtures: byte planes, most significant byte
// first, written as PackBits literal runs and replicate runs.
#include <cstdint>
#include <vector>

namespace vrk::test {

inline std::vector<uint8_t> PackBits(const std::vector<uint8_t>& plane) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < plane.size()) {
    size_t run = 1;
    while (i + run < plane.size() && run < 128 && plane[i + run] == plane[i]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
      out.push_back(plane[i]);
      i += run;
      continue;
    }
    size_t literal = std::min<size_t>(128, plane.size() - i);
    out.push_back(static_cast<uint8_t>(literal - 1));
    out.insert(out.end(), plane.begin() + static_cast<std::ptrdiff_t>(i),
               plane.begin() + static_cast<std::ptrdiff_t>(i + literal));
    i += literal;
  }
  if (out.size() % 2) out.push_back(0x80);  // a no-op byte keeps segments even
  return out;
}

// One frame of little-endian samples (interleaved by pixel) as an RLE fragment.
inline std::vector<uint8_t> EncodeRLEFrame(const std::vector<uint8_t>& frame, size_t samples,
                                           size_t bytesPerSample) {
  size_t pixels = frame.size() / (samples * bytesPerSample);
  std::vector<std::vector<uint8_t>> segments;
  for (size_t s = 0; s < samples; ++s)
    for (size_t b = 0; b < bytesPerSample; ++b) {
      std::vector<uint8_t> plane(pixels);
      for (size_t k = 0; k < pixels; ++k)
        plane[k] = frame[(k * samples + s) * bytesPerSample + (bytesPerSample - 1 - b)];
      segments.push_back(PackBits(plane));
    }
  std::vector<uint8_t> out(64, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(0, static_cast<uint32_t>(segments.size()));
  uint32_t offset = 64;
  for (size_t i = 0; i < segments.size(); ++i) {
    put32(4 + 4 * i, offset);
    offset += static_cast<uint32_t>(segments[i].size());
  }
  for (const auto& segment : segments) out.insert(out.end(), segment.begin(), segment.end());
  return out;
}

}  // namespace vrk::test
