#include "core/pixel_decoding.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/fragments.h"
#include "core/j2k_codec.h"
#include "core/jpeg_codec.h"
#include "core/log_writer.h"
#include "core/uids.h"

namespace vrk {

namespace {

bool IsJpegFamily(std::string_view ts) {
  return ts == kJPEGBaseline || ts == kJPEGExtended || ts == kJPEGLossless || ts == kJPEGLosslessNH;
}

bool IsJ2K(std::string_view ts) { return ts == kJPEG2000Lossless || ts == kJPEG2000; }

// The colour space of a lossy colour stream: what its markers declare, YCbCr when its
// chroma is subsampled (RGB never is), RGB for components named R, G, B; else the
// object's photometric interpretation says whether the samples were transformed.
JpegColour ColourOf(const JpegFrameInfo& info, std::string_view pi) {
  if (info.jfif) return JpegColour::YCbCr;
  if (info.adobeTransform >= 0) return info.adobeTransform == 0 ? JpegColour::AsStored : JpegColour::YCbCr;
  if (info.subsampled) return JpegColour::YCbCr;
  if (info.rgbIdentifiers || pi == "RGB") return JpegColour::AsStored;
  if (pi.substr(0, 3) == "YBR") return JpegColour::YCbCr;
  return JpegColour::Guess;
}

// The decoder of the stream's own precision; an 8-bit stream in a frame of 16-bit
// words is decoded to bytes and widened.
// `scale` (lossy streams only) asks for a reduced decode and receives its size.
bool DecodeJpegFrame(uint8_t* out, uint64_t capacity, const uint8_t* in, uint32_t length,
                     uint16_t bitsAllocated, std::string_view pi, JpegScale* scale = nullptr) {
  JpegFrameInfo info;
  if (!ReadJpegFrameInfo(in, length, info)) return false;
  JpegColour colour = ColourOf(info, pi);
  if (info.precision <= 8) {
    if (bitsAllocated <= 8) return DecodeJPEG8(in, out, length, capacity, colour, scale) == 0;
    std::vector<uint8_t> bytes(capacity / 2);
    if (DecodeJPEG8(in, bytes.data(), length, bytes.size(), colour, scale) != 0) return false;
    for (size_t i = 0; i < bytes.size(); ++i) {
      out[2 * i] = bytes[i];
      out[2 * i + 1] = 0;
    }
    return true;
  }
  if (bitsAllocated <= 8) return false;  // more bits than the frame holds
  if (info.lossless) return DecodeJPEG16(in, out, length, capacity) == 0;
  return info.precision <= 12 && DecodeJPEG12(in, out, length, capacity, colour, scale) == 0;
}

// How many halvings of the larger side still leave at least `minSide` (at most `most`).
int Halvings(uint32_t rows, uint32_t columns, uint32_t minSide, int most) {
  const uint64_t side = std::max(rows, columns);
  int k = 0;
  while (minSide > 0 && k < most && ((side + (uint64_t{2} << k) - 1) >> (k + 1)) >= minSide) ++k;
  return k;
}

uint32_t Reduced(uint32_t side, int halvings) {
  return static_cast<uint32_t>((uint64_t{side} + (uint64_t{1} << halvings) - 1) >> halvings);
}

// A lossy JPEG frame of the header's size at 1/2^k: the buffer is made for that size,
// so a stream that declares another size fails the decoder's capacity check.
bool DecodeJpegReduced(std::vector<uint8_t>& out, uint32_t& rows, uint32_t& columns, const ReducedRequest& r,
                       const uint8_t* in, uint32_t length, std::string_view pi) {
  JpegFrameInfo info;
  if (!ReadJpegFrameInfo(in, length, info) || info.lossless || info.width != static_cast<int>(r.columns) ||
      info.height != static_cast<int>(r.rows) || r.rows == 0 || r.columns == 0)
    return false;
  const int halvings = Halvings(r.rows, r.columns, r.minSide, 3);
  if (halvings == 0) return false;
  const uint64_t pixels = uint64_t{r.rows} * r.columns;
  const uint64_t reducedPixels = uint64_t{Reduced(r.rows, halvings)} * Reduced(r.columns, halvings);
  if (r.frameSize % pixels != 0) return false;
  std::vector<uint8_t> frame(r.frameSize / pixels * reducedPixels);
  JpegScale scale;
  scale.denominator = 1 << halvings;
  if (!DecodeJpegFrame(frame.data(), frame.size(), in, length, r.bitsAllocated, pi, &scale) ||
      scale.width != Reduced(r.columns, halvings) || scale.height != Reduced(r.rows, halvings))
    return false;
  out = std::move(frame);
  rows = scale.height;
  columns = scale.width;
  return true;
}

bool DecodeJ2KFrameReduced(std::vector<uint8_t>& out, uint32_t& rows, uint32_t& columns, const ReducedRequest& r,
                           const uint8_t* in, uint32_t length) {
  const int halvings = Halvings(r.rows, r.columns, r.minSide, 32);
  if (halvings == 0) return false;
  const int bytesPerSample = r.bitsAllocated > 16 ? 4 : r.bitsAllocated > 8 ? 2 : 1;
  std::vector<uint8_t> frame;
  uint32_t width = 0, height = 0;
  if (!DecodeJ2KReduced(in, length, r.frameSize, bytesPerSample, halvings, frame, width, height)) return false;
  out = std::move(frame);
  rows = height;
  columns = width;
  return true;
}

bool DecodeFrame(uint8_t* out, uint64_t capacity, const uint8_t* in, uint32_t length,
                 uint16_t bitsAllocated, std::string_view ts, std::string_view pi) {
  if (IsJpegFamily(ts)) return DecodeJpegFrame(out, capacity, in, length, bitsAllocated, pi);
  if (IsJ2K(ts)) {
    int bytesPerSample = bitsAllocated > 16 ? 4 : bitsAllocated > 8 ? 2 : 1;
    return DecodeJ2K(in, out, length, capacity, bytesPerSample);
  }
  if (ts == kRLELossless) return DecodeRLE(in, length, out, capacity, bitsAllocated, pi);
  if (ts == kImplicitVRLittleEndian) {
    // Native samples in an item hold the whole frame (an odd one padded by a byte): a
    // shorter item is not a frame, and never passes for one filled up with zeros.
    if (length != capacity && length != capacity + 1) {
      WriteLog("ERROR, Decompress, native frame of " + std::to_string(length) + " bytes for a frame of " +
               std::to_string(capacity));
      return false;
    }
    std::memcpy(out, in, capacity);
    return true;
  }
  WriteLog("ERROR, Decompress, Unknown TransferSyntax: " + std::string(ts));
  return false;
}

// The items that follow an encapsulated Pixel Data element: the offset table, the
// fragments, and whether a sequence delimiter closes them.
struct EncapsulatedItems {
  std::vector<uint32_t> offsetTable;
  std::vector<Fragment> fragments;
  std::vector<const DcmTag*> values;
  size_t count = 0;  // list entries after the Pixel Data element, delimiter included
  bool delimited = false;
};

EncapsulatedItems CollectItems(const DcmObj& dataSet, size_t pixelIndex) {
  EncapsulatedItems items;
  uint64_t offset = 0;
  for (size_t i = pixelIndex + 1; i < dataSet.Count(); ++i) {
    const DcmTag& tag = dataSet.At(i);
    if (tag.Is(0xFFFE, 0xE0DD)) {
      items.delimited = true;
      items.count = i - pixelIndex;
      return items;
    }
    if (!tag.Is(0xFFFE, 0xE000) || tag.IsUndefinedLength()) break;
    if (i == pixelIndex + 1) {
      for (size_t b = 0; b + 4 <= tag.data.size(); b += 4)
        items.offsetTable.push_back(uint32_t{tag.data[b]} | uint32_t{tag.data[b + 1]} << 8 |
                                    uint32_t{tag.data[b + 2]} << 16 | uint32_t{tag.data[b + 3]} << 24);
    } else {
      Fragment fragment;
      fragment.offset = offset;
      fragment.length = tag.HasValue() ? tag.length : 0;
      if (!tag.data.empty()) std::memcpy(fragment.head, tag.data.data(), std::min<size_t>(4, tag.data.size()));
      items.fragments.push_back(fragment);
      items.values.push_back(&tag);
      offset += 8 + uint64_t{fragment.length};
    }
    items.count = i - pixelIndex;
  }
  return items;
}

// The bytes of one frame: its one fragment as it stands, or its fragments joined.
const uint8_t* FrameBytes(const EncapsulatedItems& items, const std::vector<size_t>& parts,
                          std::vector<uint8_t>& joined, uint32_t& length) {
  if (parts.size() == 1) {
    const DcmTag& tag = *items.values[parts[0]];
    length = tag.HasValue() ? tag.length : 0;
    return tag.data.data();
  }
  joined.clear();
  for (size_t index : parts) {
    const auto& data = items.values[index]->data;
    joined.insert(joined.end(), data.begin(), data.end());
  }
  length = static_cast<uint32_t>(joined.size());
  return joined.data();
}

// A JPEG Lossless item exactly as long as the whole native image holds big-endian
// 16-bit samples, not a JPEG stream: some writers stored it so.
bool IsRawBigEndianFrame(std::string_view ts, uint16_t bitsAllocated, uint32_t length,
                         uint64_t total) {
  return (ts == kJPEGLossless || ts == kJPEGLosslessNH) && bitsAllocated > 8 && length == total;
}

}  // namespace

bool Decompress(uint8_t* out, uint64_t capacity, const uint8_t* in, uint32_t length,
                uint16_t bitsAllocated, std::string_view ts, std::string_view pi) {
  bool decoded = in != nullptr && length > 0 &&
                 DecodeFrame(out, capacity, in, length, bitsAllocated, ts, pi);
  if (!decoded && capacity > 0) std::memset(out, 0, capacity);
  return decoded;
}

bool DecompressAtLeast(std::vector<uint8_t>& out, uint32_t& rows, uint32_t& columns, const ReducedRequest& request,
                       const uint8_t* in, uint32_t length, std::string_view ts, std::string_view pi) {
  if (request.minSide > 0 && in != nullptr && length > 0) {
    if ((ts == kJPEGBaseline || ts == kJPEGExtended) &&
        DecodeJpegReduced(out, rows, columns, request, in, length, pi))
      return true;
    if (IsJ2K(ts) && DecodeJ2KFrameReduced(out, rows, columns, request, in, length)) return true;
  }
  // Whole: the codec offers no smaller size, or the reduced decode failed.
  out.assign(request.frameSize, 0);
  rows = request.rows;
  columns = request.columns;
  return Decompress(out.data(), request.frameSize, in, length, request.bitsAllocated, ts, pi);
}

bool DecodeOneFrame(const DcmObj& dataSet, size_t pixelIndex, uint32_t frame, uint32_t frames,
                    uint8_t* out, uint64_t frameSize, uint16_t bitsAllocated) {
  std::string pi = dataSet.photometricInterpretation;
  if (pi.empty()) pi = dataSet.GetString(0x0028, 0x0004);
  EncapsulatedItems items = CollectItems(dataSet, pixelIndex);
  auto grouped = GroupFragments(items.fragments, items.offsetTable, frames, dataSet.transferSyntax);
  if (frame >= grouped.size() || grouped[frame].empty()) return false;
  std::vector<uint8_t> joined;
  uint32_t length = 0;
  const uint8_t* bytes = FrameBytes(items, grouped[frame], joined, length);
  return Decompress(out, frameSize, bytes, length, bitsAllocated, dataSet.transferSyntax, pi);
}

bool Decomp(DcmObj& dataSet, size_t pixelIndex, uint8_t* out, uint64_t total, uint32_t frames,
            uint16_t bitsAllocated) {
  if (frames == 0 || pixelIndex >= dataSet.Count()) return false;
  const std::string ts = dataSet.transferSyntax;
  std::string pi = dataSet.photometricInterpretation;
  if (pi.empty()) pi = dataSet.GetString(0x0028, 0x0004);
  EncapsulatedItems items = CollectItems(dataSet, pixelIndex);
  auto grouped = GroupFragments(items.fragments, items.offsetTable, frames, ts);
  uint64_t frameSize = total / frames;
  std::memset(out, 0, total);
  std::vector<uint8_t> joined;
  for (uint32_t f = 0; f < frames; ++f) {
    if (f >= grouped.size() || grouped[f].empty()) {
      WriteLog("ERROR, Decomp, frame " + std::to_string(f) + " has no fragment");
      return false;
    }
    uint32_t length = 0;
    const uint8_t* bytes = FrameBytes(items, grouped[f], joined, length);
    uint8_t* frameOut = out + uint64_t{f} * frameSize;
    if (frames == 1 && IsRawBigEndianFrame(ts, bitsAllocated, length, total)) {
      for (uint64_t k = 0; k + 1 < total; k += 2) {
        frameOut[k] = bytes[k + 1];
        frameOut[k + 1] = bytes[k];
      }
    } else if (!Decompress(frameOut, frameSize, bytes, length, bitsAllocated, ts, pi)) {
      WriteLog("ERROR, Decomp, frame " + std::to_string(f) + " could not be decoded");
      return false;
    }
  }
  if (!items.delimited) WriteLog("ERROR, Decompressing image, end of stream");
  dataSet.tags.erase(dataSet.tags.begin() + static_cast<std::ptrdiff_t>(pixelIndex + 1),
                     dataSet.tags.begin() + static_cast<std::ptrdiff_t>(pixelIndex + 1 + items.count));
  return true;
}

}  // namespace vrk
