// Reading a JPEG stream's frame header without decoding, to choose the decoder.
#include <cstring>

#include "core/jpeg_codec.h"

namespace vrk {
namespace {

constexpr uint8_t kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kTem = 0x01;

uint16_t BigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// SOF0 to SOF15 are C0..CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
         marker != 0xCC;
}

// Markers without a length field.
bool IsStandalone(uint8_t marker) {
  return marker == kTem || (marker >= 0xD0 && marker <= 0xD8);  // RSTn, SOI
}

}  // namespace

bool ReadJpegFrameInfo(const uint8_t* stream, size_t length, JpegFrameInfo& info) {
  info = JpegFrameInfo();
  if (stream == nullptr || length < 2 || stream[0] != 0xFF || stream[1] != kSoi)
    return false;
  size_t pos = 2;
  while (pos < length) {
    if (stream[pos] != 0xFF) return false;  // segments follow each other directly
    while (pos < length && stream[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= length) return false;
    const uint8_t marker = stream[pos++];
    if (IsStandalone(marker)) continue;
    if (marker == kEoi || marker == kSos || marker == 0x00) return false;  // no SOF before
    if (length - pos < 2) return false;
    const size_t segment = BigEndian16(stream + pos);  // counts itself, not the marker
    if (segment < 2 || segment > length - pos) return false;
    const uint8_t* body = stream + pos + 2;
    const size_t bodyLength = segment - 2;
    if (marker == 0xE0 && bodyLength >= 5 && std::memcmp(body, "JFIF\0", 5) == 0) info.jfif = true;
    if (marker == 0xEE && bodyLength >= 12 && std::memcmp(body, "Adobe", 5) == 0)
      info.adobeTransform = body[11];
    if (IsStartOfFrame(marker)) {
      if (segment < 8) return false;
      const uint8_t* sof = body;  // P, Y, X, Nf, then Ci, HiVi, Tqi per component
      info.precision = sof[0];
      info.height = BigEndian16(sof + 1);
      info.width = BigEndian16(sof + 3);
      info.components = sof[5];
      info.lossless = (marker & 0x03) == 0x03;  // SOF3, SOF7, SOF11, SOF15
      if (bodyLength >= 6 + 3 * size_t{sof[5]} && sof[5] == 3) {
        const uint8_t* c = sof + 6;
        info.subsampled = c[1] != c[4] || c[1] != c[7];
        info.rgbIdentifiers = c[0] == 'R' && c[3] == 'G' && c[6] == 'B';
      }
      return true;
    }
    pos += segment;
  }
  return false;
}

}  // namespace vrk
