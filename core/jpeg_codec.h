#pragma once
// JPEG (baseline, extended and lossless) over the three IJG builds of 8, 12 and 16
// bits per sample, buffer in and buffer out. Samples of the 12- and 16-bit builds are
// 16-bit little-endian words; components of one pixel lie next to each other.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrk {

// How a lossy three-component stream's samples are to be taken: as the library guesses
// from its markers and component identifiers, as stored (RGB, no colour transform), or
// as YCbCr (turned into RGB). Lossless streams are always handed out as stored.
enum class JpegColour { Guess, AsStored, YCbCr };

// A reduced decode of a lossy stream: 1/denominator of its size (2, 4 or 8, by the
// library's scaled inverse DCT, rounding up), much cheaper than the whole. Lossless
// streams are decoded whole. The decoder writes the size it decoded into width and height.
struct JpegScale {
  int denominator = 1;
  uint32_t width = 0, height = 0;
};

// Decoders: 0 on success, -1 on failure. `capacity` is the size of `out` in bytes; a
// stream that declares more rows, columns or components than fit is refused before a
// sample is written (with `scale`, the reduced size). On failure what was written stays
// (callers zero the frame).
int DecodeJPEG8(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour = JpegColour::Guess, JpegScale* scale = nullptr);
int DecodeJPEG12(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour = JpegColour::Guess, JpegScale* scale = nullptr);
int DecodeJPEG16(const uint8_t* stream, uint8_t* out, uint32_t length, size_t capacity,
                 JpegColour colour = JpegColour::Guess, JpegScale* scale = nullptr);

// Encoders: 0 on success with the stream in `out` (exactly its length), -1 on failure
// with `out` untouched. EncodeJPEG8 mode 0 is baseline quality 90, mode 4 lossless
// (predictor 1, point transform 0); EncodeJPEG12 is extended, quality 75;
// EncodeJPEG16 is lossless, predictor 1, point transform 0. Colour is coded 4:4:4.
int EncodeJPEG8(int width, int height, int components, const uint8_t* pixels,
                std::vector<uint8_t>& out, int mode);
int EncodeJPEG12(int width, int height, int components, const uint16_t* pixels,
                 std::vector<uint8_t>& out);
int EncodeJPEG16(int width, int height, int components, const uint16_t* pixels,
                 std::vector<uint8_t>& out);

// What the frame header (SOF) of a stream declares, for choosing the decoder.
struct JpegFrameInfo {
  int precision = 0;  // bits per sample
  bool lossless = false;  // SOF3, SOF7, SOF11 or SOF15
  int width = 0, height = 0, components = 0;
  // What the stream says of its colour space before its frame header.
  bool jfif = false;        // a JFIF APP0 marker: YCbCr
  int adobeTransform = -1;  // an Adobe APP14 marker's transform (0 none, 1 YCbCr), -1 none
  bool subsampled = false;  // a component sampled unlike the first (chroma subsampling)
  bool rgbIdentifiers = false;  // component identifiers 'R', 'G', 'B'
};

// Scans the markers up to the first SOF; false when there is none in the bytes.
bool ReadJpegFrameInfo(const uint8_t* stream, size_t length, JpegFrameInfo& info);

}  // namespace vrk
