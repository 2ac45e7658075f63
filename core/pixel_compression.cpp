/*
 * Puts native samples into a data set's pixel data element, either unchanged or coded frame by
 * frame. DcmObj::Comp checks the target, then EncodeFrame hands each frame to the coder function
 * of that transfer syntax, which first brings the samples to the width and precision its codec
 * takes. The lossy JPEG paths may send samples through the modality rescale and record it in the
 * LossyTransform; the other paths leave that untouched. Encapsulation inserts the coded streams
 * behind the element, advancing the caller's position as it goes.
 */
#include "core/pixel_compression.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/j2k_codec.h"
#include "core/jpeg_codec.h"
#include "core/log_writer.h"
#include "core/uids.h"

namespace vrk {

namespace {

uint16_t UnsignedWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A stored sample as the number it stands for before the rescale: its Bits Stored
// only. The bits above the high bit need not repeat the sign (a JPEG 2000 stream
// declared unsigned decodes to such words), nor be zero.
int32_t SampleValue(const uint8_t* p, const PixelParameters& image) {
  // The clamp keeps both shifts below defined when Bits Stored is 0 or above 16. With 12 bits and
  // signed samples, 0x0FFF gives 4095, bit 11 is set, and 4095 - 4096 = -1.
  const int bits = std::clamp<int>(image.bitsStored, 1, 16);
  const int32_t value = static_cast<int32_t>(UnsignedWord(p) & ((1u << bits) - 1));
  if (image.pixelRepresentation != 0 && (value >> (bits - 1)) != 0) return value - (1 << bits);
  return value;
}

// The modality value of a sample, truncated toward zero, within what an int holds.
int64_t Rescaled(int32_t sample, const PixelParameters& image) {
  // Clamped before the cast, since converting a double that the integer type can't hold is
  // undefined; the 64-bit result also leaves room to add the offset.
  double v = sample * double{image.slope} + double{image.intercept};
  return static_cast<int64_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Lifts CT values from -1024 up to zero or above, so that the later clamp at 0 keeps them: -1000
// becomes 24.
int CtOffset(const PixelParameters& image) { return image.modality == "CT" ? 1024 : 0; }

// The pixel data element becomes encapsulated: OB, undefined length, no value, followed
// by an empty offset table, one item per frame and a delimiter.
class Encapsulation {
 public:
  // Holds the caller's position by reference. With the element at index 40 and three frames, the
  // offset table lands at 41, the frames at 42 to 44 and the delimiter at 45, where position ends.
  Encapsulation(DcmObj& dataSet, size_t& position) : dataSet_(dataSet), position_(position) {
    DcmTag& pixels = dataSet.At(position);
    pixels.vr = "OB";
    pixels.length = kUndefinedLength;
    pixels.data.clear();
    // Must precede the frames: a reader takes the first item after the element as the offset
    // table, even when it is empty.
    Insert(DcmTag(0xFFFE, 0xE000, 0, nullptr, "DL"));
  }
  void AddFrame(const std::vector<uint8_t>& stream) {
    coded_ += stream.size();
    Insert(DcmTag(0xFFFE, 0xE000, static_cast<uint32_t>(stream.size()), stream.data(), "DL"));
  }
  void Close() { Insert(DcmTag(0xFFFE, 0xE0DD, 0, nullptr, "DL")); }
  uint64_t CodedBytes() const { return coded_; }

 private:
  void Insert(DcmTag&& tag) {
    ++position_;
    dataSet_.tags.insert(dataSet_.tags.begin() + static_cast<std::ptrdiff_t>(position_),
                         std::make_unique<DcmTag>(std::move(tag)));
  }
  DcmObj& dataSet_;
  size_t& position_;
  uint64_t coded_ = 0;
};

// The stored samples of a 16-bit frame held to their Bits Stored: unsigned values
// masked, signed ones sign-extended, so that a coder of that precision takes them.
std::vector<uint8_t> HeldToBitsStored(const uint8_t* frame, uint64_t size, const PixelParameters& image) {
  std::vector<uint8_t> out(frame, frame + size);
  int bits = std::clamp<int>(image.bitsStored, 1, 16);
  uint32_t mask = (1u << bits) - 1;
  for (uint64_t i = 0; i + 1 < size; i += 2) {
    uint32_t v = UnsignedWord(&out[i]) & mask;
    // For 12 signed bits 0x0800 becomes 0xF800; unsigned, 0xF123 becomes 0x0123 by the mask alone.
    if (image.pixelRepresentation != 0 && bits < 16 && (v >> (bits - 1)) & 1) v |= ~mask;
    out[i] = static_cast<uint8_t>(v);
    out[i + 1] = static_cast<uint8_t>(v >> 8);
  }
  return out;
}

// 16-bit words holding 8 bits or fewer become bytes for the 8-bit sample width.
std::vector<uint8_t> AsBytes(const std::vector<uint8_t>& words) {
  std::vector<uint8_t> out(words.size() / 2);
  // Keeps the low byte of each little-endian word. A sign-extended -1 (0xFFFF) becomes 0xFF, still
  // -1 as a signed byte.
  for (size_t i = 0; i < out.size(); ++i) out[i] = words[2 * i];
  return out;
}

bool EncodeLossless(const uint8_t* frame, const PixelParameters& image, std::vector<uint8_t>& out) {
  if (image.bitsAllocated == 8)
    return EncodeJPEG8(image.columns, image.rows, image.Samples(), frame, out, 4) == 0;
  std::vector<uint16_t> words(image.FrameSize() / 2);
  // Copied into real 16-bit words because the frame pointer need not be aligned for them.
  std::memcpy(words.data(), frame, words.size() * 2);
  return EncodeJPEG16(image.columns, image.rows, image.Samples(), words.data(), out) == 0;
}

bool EncodeBaseline(const uint8_t* frame, const PixelParameters& image, std::vector<uint8_t>& out,
                    LossyTransform& transform) {
  // Bytes are coded as they are and the transform is not set, so it keeps the caller's value.
  if (image.bitsAllocated == 8)
    return EncodeJPEG8(image.columns, image.rows, image.Samples(), frame, out, 0) == 0;
  if (image.colour) {
    WriteLog("ERROR, DcmObj::Comp, JPEG Baseline of colour samples above 8 bits");
    return false;
  }
  std::vector<uint8_t> bytes(image.FrameSize() / 2);
  ShiftTo8Bits(bytes.data(), frame, image, image.FrameSize(), transform);
  return EncodeJPEG8(image.columns, image.rows, 1, bytes.data(), out, 0) == 0;
}

bool EncodeExtended(const uint8_t* frame, const PixelParameters& image, std::vector<uint8_t>& out,
                    LossyTransform& transform) {
  if (image.colour) {
    WriteLog("ERROR, DcmObj::Comp, JPEG Extended of colour samples");
    return false;
  }
  std::vector<uint8_t> words;
  if (image.bitsAllocated == 8) {  // bytes widened to words
    words.resize(image.FrameSize() * 2);
    // The resize zeroed the high bytes, so writing the low ones is enough.
    for (uint64_t i = 0; i < image.FrameSize(); ++i) words[2 * i] = frame[i];
  } else {
    words.assign(frame, frame + image.FrameSize());
    // Unsigned samples of up to 12 bits already fit the coder and go in unchanged, without a
    // rescale. Wider or signed ones are mapped to 0..4095 first.
    if (image.bitsStored > 12 || image.pixelRepresentation != 0)
      PrepareLossyPixels(words.data(), image, words.size(), transform);
  }
  std::vector<uint16_t> samples(words.size() / 2);
  std::memcpy(samples.data(), words.data(), samples.size() * 2);
  return EncodeJPEG12(image.columns, image.rows, 1, samples.data(), out) == 0;
}

// JPEG 2000 codes the stored samples as they are, at their Bits Stored and with their
// signedness: lossless means the samples come back, and no rescale is involved.
bool EncodeJpeg2000(const uint8_t* frame, const PixelParameters& image, int rate, std::vector<uint8_t>& out) {
  bool isSigned = image.pixelRepresentation != 0;
  int bits = std::clamp<int>(image.bitsStored, 1, image.bitsAllocated);
  if (image.bitsAllocated == 8) {
    return EncodeJ2K(frame, out, image.columns, image.rows, image.Samples(), bits, rate, isSigned);
  }
  std::vector<uint8_t> held = HeldToBitsStored(frame, image.FrameSize(), image);
  // Uses the same clamped bit count that the coder receives, so the buffer's sample width and the
  // declared precision agree.
  if (bits <= 8) held = AsBytes(held);
  return EncodeJ2K(held.data(), out, image.columns, image.rows, image.Samples(), bits, rate, isSigned);
}

bool EncodeFrame(const uint8_t* frame, const PixelParameters& image, const std::string& target,
                 std::vector<uint8_t>& out, LossyTransform& transform) {
  if (target == kJPEGLossless || target == kJPEGLosslessNH) return EncodeLossless(frame, image, out);
  if (target == kJPEGBaseline) return EncodeBaseline(frame, image, out, transform);
  if (target == kJPEGExtended) return EncodeExtended(frame, image, out, transform);
  if (target == kJPEG2000Lossless) return EncodeJpeg2000(frame, image, 0, out);
  // Takes whatever target is left, which is lossy JPEG 2000 as long as Comp admits only the
  // targets of IsCompressedTarget. A target added there needs its own branch here.
  return EncodeJpeg2000(frame, image, 10, out);
}

bool IsCompressedTarget(const std::string& target) {
  return target == kJPEGLossless || target == kJPEGLosslessNH || target == kJPEGBaseline ||
         target == kJPEGExtended || target == kJPEG2000Lossless || target == kJPEG2000;
}

// Decides only whether Comp reports a ratio; a lossy target may still leave the transform unset.
bool IsLossyTarget(const std::string& target) {
  return target == kJPEGBaseline || target == kJPEGExtended || target == kJPEG2000;
}

}  // namespace

uint64_t PixelParameters::FrameSize() const {
  // The leading 64-bit factor widens the whole product. The division comes last: 512 x 512 x 1 x
  // 16 / 8 = 524288 bytes.
  return uint64_t{rows} * columns * Samples() * bitsAllocated / 8;
}

void ShiftTo8Bits(uint8_t* out, const uint8_t* words, const PixelParameters& image,
                  uint64_t frameSize, LossyTransform& transform) {
  // Brings the top of the stored range down to 255, as in 4095 >> 4 for 12 bits. Depths not listed
  // are not shifted, and larger values saturate in the clamp.
  int shift = image.bitsStored == 10 ? 2 : image.bitsStored == 12 ? 4 : image.bitsStored == 14 ? 6
              : image.bitsStored == 16 ? 8 : 0;
  // Overrides the shift by depth: with the offset, -1024..3071 spans 0..255, so a value of 40
  // gives 1064 >> 4 = 66.
  if (image.modality == "CT") shift = 4;
  if (image.modality == "NM") shift = 0;
  // Depends on the image alone, so each frame of a multi-frame image writes the same transform.
  transform = {true, shift, CtOffset(image), 8};
  for (uint64_t i = 0; i + 1 < frameSize; i += 2) {
    int64_t v = (Rescaled(SampleValue(words + i, image), image) + transform.offset) >> shift;
    out[i / 2] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255));
  }
}

void PrepareLossyPixels(uint8_t* words, const PixelParameters& image, uint64_t frameSize,
                        LossyTransform& transform) {
  // A shift of 3 fits values up to 32767 into 4095. Without a shift, values that exceed 4095 after
  // the offset saturate.
  int shift = image.modality == "DX" || image.modality == "CR" ? 3 : 0;
  transform = {true, shift, CtOffset(image), 12};
  for (uint64_t i = 0; i + 1 < frameSize; i += 2) {
    int64_t v = (Rescaled(SampleValue(words + i, image), image) + transform.offset) >> shift;
    auto stored = static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 4095));
    words[i] = static_cast<uint8_t>(stored);
    words[i + 1] = static_cast<uint8_t>(stored >> 8);
  }
}

bool DcmObj::Comp(size_t& position, const uint8_t* pixels, const PixelParameters& image,
                  const std::string& target, float& ratio, LossyTransform& transform) {
  const uint64_t frameSize = image.FrameSize(), total = image.TotalSize();
  // Native output leaves position, ratio and transform as they were.
  if (!IsCompressedTarget(target)) {
    DcmTag& element = At(position);
    element.vr = image.bitsAllocated > 8 ? "OW" : "OB";
    element.data.assign(pixels, pixels + total);
    // DICOM values have even length, so 3 bytes are stored as 4; the length is taken after the
    // padding.
    if (element.data.size() % 2 != 0) element.data.push_back(0);
    element.length = static_cast<uint32_t>(element.data.size());
    return true;
  }
  // The checks that refuse an image come before Encapsulation, whose constructor already empties
  // the element.
  if (image.bitsAllocated != 8 && image.bitsAllocated != 16) {
    WriteLog("ERROR, DcmObj::Comp, no coder for " + std::to_string(image.bitsAllocated) +
             " bits allocated in " + target);
    return false;
  }
  if (target == kJPEGExtended && image.bitsStored == 8 && image.bitsAllocated != 16) {
    WriteLog("ERROR, DcmObj::Comp, Using Lossy 12 bit compression for 8 bit image");
    return false;
  }
  // The data set changes from here on. If a frame fails, the element stays emptied, followed by
  // the offset table and the frames coded so far, with no delimiter. The source pixels must not
  // lie in the element's own data, which is cleared here.
  Encapsulation items(*this, position);
  std::vector<uint8_t> stream;
  for (uint32_t f = 0; f < image.frames; ++f) {
    stream.clear();
    if (!EncodeFrame(pixels + f * frameSize, image, target, stream, transform)) {
      WriteLog("ERROR, DcmObj::Comp, frame " + std::to_string(f) + " could not be coded for " + target);
      return false;
    }
    items.AddFrame(stream);
  }
  items.Close();
  // Native bytes over coded bytes, without item headers: 524288 coded to 65536 gives 8. The zero
  // check covers an image without frames.
  if (IsLossyTarget(target) && items.CodedBytes() != 0)
    ratio = static_cast<float>(static_cast<double>(total) / static_cast<double>(items.CodedBytes()));
  return true;
}

}  // namespace vrk
