// RLE Lossless: a 64-byte header (segment count and 15 offsets), then one PackBits
// segment per byte plane, most significant byte first, sample by sample.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/log_writer.h"
#include "core/pixel_decoding.h"

namespace vrk {

namespace {

constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kMaxSegments = 15;

uint32_t LE32(const uint8_t* p) {
  // Each byte is widened to 32 bits before shifting, so a top byte of 128 or more does not shift
  // into the sign of an int.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void LogUnsupported(uint32_t segments, uint16_t bitsAllocated, std::string_view pi) {
  WriteLog("ERROR, format not supported: segment_count=" + std::to_string(segments) +
           ", bitsa=" + std::to_string(bitsAllocated) +
           ", PhotometricInterpretation=" + std::string(pi));
}

uint8_t Clamp(double v) {
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<uint8_t>(v);  // truncated toward zero
}

// Needs exactly three equally long planes in the order Y, Cb, Cr. Chroma is stored offset by 128,
// so 128 means no colour. For Y 100, Cb 128 and Cr 228, red is 100 + 140.2, stored as 240, green
// is 28 and blue 100.
void YbrFullToRgb(const std::vector<std::vector<uint8_t>>& planes, uint8_t* out) {
  for (size_t k = 0; k < planes[0].size(); ++k) {
    double y = planes[0][k], cb = planes[1][k] - 128.0, cr = planes[2][k] - 128.0;
    out[3 * k] = Clamp(y + 1.402 * cr);
    out[3 * k + 1] = Clamp(y - 0.344136 * cb - 0.714136 * cr);
    out[3 * k + 2] = Clamp(y + 1.772 * cb);
  }
}

// Little-endian samples, interleaved by pixel, from planes of most significant bytes
// first.
void Interleave(const std::vector<std::vector<uint8_t>>& planes, size_t samples,
                size_t bytesPerSample, uint8_t* out) {
  size_t pixels = planes[0].size();
  for (size_t s = 0; s < samples; ++s)
    for (size_t b = 0; b < bytesPerSample; ++b) {
      const auto& plane = planes[s * bytesPerSample + b];
      // Planes come most significant first while the output is little-endian, so the byte index is
      // mirrored. With 16-bit grey, plane 0 fills offset 1 of each pixel and plane 1 fills offset
      // 0.
      size_t byteInSample = bytesPerSample - 1 - b;
      for (size_t k = 0; k < pixels; ++k)
        out[(k * samples + s) * bytesPerSample + byteInSample] = plane[k];
    }
}

}  // namespace

// The caller sizes the plane beforehand, and decoding stops once it is full, so padding after the
// last run is ignored. Control byte 2 copies the next three bytes, 0xFE (-2) repeats the next byte
// three times, and -128 produces nothing.
bool DecodeRLESegment(const uint8_t* segment, uint32_t segmentLength, std::vector<uint8_t>& plane) {
  size_t in = 0, out = 0;
  while (out < plane.size()) {
    if (in >= segmentLength) {
      WriteLog("ERROR, overflow decoding RLE");
      return false;
    }
    auto n = static_cast<int8_t>(segment[in++]);
    if (n >= 0) {
      // A run reaching past the plane is cut to the space left, so the copy cannot write beyond
      // it.
      size_t count = std::min<size_t>(size_t(n) + 1, plane.size() - out);
      if (in + count > segmentLength) {
        WriteLog("ERROR, overflow decoding RLE");
        return false;
      }
      std::memcpy(plane.data() + out, segment + in, count);
      in += size_t(n) + 1;
      out += count;
    } else if (n != -128) {
      if (in >= segmentLength) {
        WriteLog("ERROR, overflow decoding RLE");
        return false;
      }
      size_t count = std::min<size_t>(size_t(1 - n), plane.size() - out);
      std::memset(plane.data() + out, segment[in++], count);
      out += count;
    }
  }
  return true;
}

bool DecodeRLE(const uint8_t* fragment, uint32_t length, uint8_t* out, uint64_t frameSize,
               uint16_t bitsAllocated, std::string_view pi) {
  if (length < kHeaderSize) return false;
  uint32_t segments = LE32(fragment);
  size_t bytesPerSample = bitsAllocated / 8;
  // Palette colour frames decode to their indices, as grey ones do: the lookup into
  // the palette belongs to whoever shows them.
  bool palette = pi == "PALETTE COLOR" && bytesPerSample <= 2;  // 8- or 16-bit indices
  // The substring test accepts both MONOCHROME1 and MONOCHROME2.
  bool oneSample = pi.find("MONO") != std::string_view::npos || palette;
  bool colour = pi == "RGB" || pi == "YBR_FULL";
  size_t samples = oneSample ? 1 : 3;
  bool supported = (oneSample || colour) && (bytesPerSample == 1 || bytesPerSample == 2 ||
                                             bytesPerSample == 4) &&
                   segments == samples * bytesPerSample && segments <= kMaxSegments;
  // Stays 0 for an unsupported layout, which also avoids dividing by a zero sample size. An RGB
  // frame of 12 bytes at 8 bits gives 4 pixels per plane.
  uint64_t pixels = supported ? frameSize / (samples * bytesPerSample) : 0;
  if (!supported || pixels == 0) {
    LogUnsupported(segments, bitsAllocated, pi);
    return false;
  }
  // Every plane is decoded here before `out` is touched, so a bad segment leaves the caller's
  // buffer unchanged.
  std::vector<std::vector<uint8_t>> planes(segments, std::vector<uint8_t>(pixels));
  for (uint32_t i = 0; i < segments; ++i) {
    uint32_t start = LE32(fragment + 4 + 4 * i);
    // A segment ends where the next one starts, and the last runs to the end of the fragment. For
    // i = 0 the start is read at byte 4 and the end at byte 8.
    uint32_t end = i + 1 < segments ? LE32(fragment + 8 + 4 * i) : length;
    // Must precede the call below: with start above end, the unsigned length end - start would
    // wrap to a huge value.
    if (start < kHeaderSize || start > end || end > length) {
      LogUnsupported(segments, bitsAllocated, pi);
      return false;
    }
    if (!DecodeRLESegment(fragment + start, end - start, planes[i])) return false;
  }
  if (pi == "YBR_FULL" && bytesPerSample == 1)
    YbrFullToRgb(planes, out);
  else
    Interleave(planes, samples, bytesPerSample, out);
  return true;
}

}  // namespace vrk
