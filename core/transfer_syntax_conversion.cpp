// Converting a data set held in memory from its transfer syntax to another: decode
// encapsulated pixel data, code it for the target, rewrite the pixel attributes so that
// they describe what was coded, and re-encode what the change of byte order or of VR
// encoding touches.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/decoded_image.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/pixel_compression.h"
#include "core/pixel_decoding.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uids.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

// The largest native image a conversion holds in memory; beyond it the object is
// refused rather than allocated.
constexpr uint64_t kMaxNativeSize = uint64_t{2} << 30;

void LogFailure(const std::string& detail) {
  WriteLog("ERROR, DcmObj::ConvertTransferSyntax, " + detail);
}

std::string NumberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

int32_t LeadingInteger(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

PixelParameters GatherParameters(const DcmObj& ds) {
  PixelParameters image;
  auto us = [&](uint16_t e, uint16_t fallback) {
    const DcmTag* t = ds.FindTag(0x0028, e);
    return t ? t->GetUS() : fallback;
  };
  image.rows = us(0x0010, 1);
  image.columns = us(0x0011, 1);
  image.bitsAllocated = us(0x0100, 1);
  image.bitsStored = us(0x0101, 1);
  image.pixelRepresentation = us(0x0103, 0);
  int32_t frames = LeadingInteger(ds.GetString(0x0028, 0x0008));
  image.frames = frames < 1 ? 1 : static_cast<uint32_t>(frames);
  if (const DcmTag* t = ds.FindTag(0x0028, 0x1052)) image.intercept = t->GetFloat();
  if (const DcmTag* t = ds.FindTag(0x0028, 0x1053)) image.slope = t->GetFloat();
  image.modality = ds.GetString(0x0008, 0x0060);
  // Three samples a pixel make a colour image; without Samples per Pixel, any
  // interpretation other than a monochrome or palette one does.
  std::string pi = ds.GetString(0x0028, 0x0004);
  if (const DcmTag* samples = ds.FindTag(0x0028, 0x0002))
    image.colour = samples->GetUS() == 3;
  else
    image.colour = pi.compare(0, 3, "MON") != 0 && pi.compare(0, 3, "PAL") != 0;
  return image;
}

// Planes R..., G..., B... of each frame to R, G, B per pixel.
void InterleavePlanes(std::vector<uint8_t>& pixels, const PixelParameters& image) {
  const uint64_t frameSize = image.FrameSize();
  const size_t bytesPerSample = std::max<size_t>(image.bitsAllocated / 8, 1);
  const uint64_t pixelsPerFrame = uint64_t{image.rows} * image.columns;
  std::vector<uint8_t> frame(frameSize);
  for (uint32_t f = 0; f < image.frames; ++f) {
    uint8_t* planar = pixels.data() + f * frameSize;
    for (size_t s = 0; s < 3; ++s)
      for (uint64_t k = 0; k < pixelsPerFrame; ++k)
        std::memcpy(&frame[(k * 3 + s) * bytesPerSample], planar + (s * pixelsPerFrame + k) * bytesPerSample,
                    bytesPerSample);
    std::memcpy(planar, frame.data(), frameSize);
  }
}

uint8_t ClampByte(double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

// Native YCbCr samples (full range) to RGB, as the RLE decoder does.
void YbrFullToRgb(std::vector<uint8_t>& pixels) {
  for (size_t k = 0; k + 2 < pixels.size(); k += 3) {
    double y = pixels[k], cb = pixels[k + 1] - 128.0, cr = pixels[k + 2] - 128.0;
    pixels[k] = ClampByte(y + 1.402 * cr);
    pixels[k + 1] = ClampByte(y - 0.344136 * cb - 0.714136 * cr);
    pixels[k + 2] = ClampByte(y + 1.772 * cb);
  }
}

// The native samples of all frames, little endian, colour by pixel, RGB for colour.
bool NativePixels(DcmObj& ds, size_t index, const PixelParameters& image, const std::string& pi,
                  std::vector<uint8_t>& pixels) {
  const uint64_t size = image.TotalSize();
  pixels.assign(size, 0);
  DcmTag& element = ds.At(index);
  if (element.IsUndefinedLength()) {
    ds.photometricInterpretation = pi;
    if (!Decomp(ds, index, pixels.data(), size, image.frames, image.bitsAllocated)) {
      LogFailure("pixel data could not be decoded");
      return false;
    }
    return true;
  }
  if (element.length != size && element.length != size + 1) {
    LogFailure("tag->length!=size");
    return false;
  }
  std::memcpy(pixels.data(), element.data.data(), size);
  if (image.colour && ds.GetUS(0x0028, 0x0006) == 1) InterleavePlanes(pixels, image);
  if (image.colour && pi == "YBR_FULL" && image.bitsAllocated == 8) YbrFullToRgb(pixels);
  return true;
}

void SetUS(DcmObj& ds, uint16_t element, uint16_t value) {
  ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, element, value)));
}

// The pixel attributes after coding: what the samples now are, and for a lossy coder
// that rescaled them, the slope and intercept that give back the modality values.
void RewriteAttributes(DcmObj& ds, const PixelParameters& image, const std::string& target,
                       const LossyTransform& transform, float ratio) {
  if (image.colour) ds.SetTag(0x0028, 0x0004, target == kJPEGBaseline ? "YBR_FULL" : "RGB");
  if (ds.FindTag(0x0028, 0x0006)) SetUS(ds, 0x0006, 0);
  if (transform.rescaled) {
    if (target == kJPEGBaseline) SetUS(ds, 0x0100, 8);
    SetUS(ds, 0x0101, transform.bitsStored);
    SetUS(ds, 0x0102, static_cast<uint16_t>(transform.bitsStored - 1));
    SetUS(ds, 0x0103, 0);
    double slope = std::ldexp(1.0, transform.shift), intercept = -transform.offset;
    if (slope != 1.0 || intercept != 0.0 || ds.FindTag(0x0028, 0x1053)) {
      ds.SetTag(0x0028, 0x1052, NumberText(intercept));
      ds.SetTag(0x0028, 0x1053, NumberText(slope));
    }
  }
  if (target == kJPEGBaseline || target == kJPEGExtended || target == kJPEG2000) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ratio));
    ds.SetTag(0x0028, 0x2110, "01");
    ds.SetTag(0x0028, 0x2112, text);
    ds.SetTag(0x0028, 0x2114, target == kJPEG2000 ? "ISO_15444_1" : "ISO_10918_1");
  }
}

// Whether the encoded value of a defined-length sequence or item holds encapsulated
// pixel data, at any depth.
bool HoldsEncapsulatedPixels(const DcmTag& tag, bool explicitVR, int depth) {
  DcmObj nested;
  if (!ParseNestedSet(tag, explicitVR, static_cast<size_t>(depth), nested)) return false;
  for (const auto& entry : nested.tags) {
    const DcmTag& t = *entry;
    if (t.Is(0x7FE0, 0x0010) && t.IsUndefinedLength()) return true;
    bool container = t.vr == "SQ" || t.Is(0xFFFE, 0xE000);
    if (container && t.HasValue() && HoldsEncapsulatedPixels(t, explicitVR, depth + 1)) return true;
  }
  return false;
}

// The last list position of the icon sequence at `start`, and whether it holds
// encapsulated pixel data: in the list itself, or in the encoded value of a
// defined-length sequence or item (as most writers code items).
size_t IconSequenceEnd(const DcmObj& ds, size_t start, bool& encapsulated) {
  const DcmTag& sequence = ds.At(start);
  encapsulated = false;
  if (!sequence.IsUndefinedLength()) {
    encapsulated = HoldsEncapsulatedPixels(sequence, ds.explicitVR, 0);
    return start;
  }
  bool ended = false;
  size_t end = LevelEnd(ds, start, &ended);
  if (!ended) return start;  // no end: left alone
  for (size_t j = start + 1; j <= end && !encapsulated; ++j) {
    const DcmTag& n = ds.At(j);
    if (n.Is(0x7FE0, 0x0010) && n.IsUndefinedLength()) encapsulated = true;
    if (n.Is(0xFFFE, 0xE000) && n.HasValue()) encapsulated = HoldsEncapsulatedPixels(n, ds.explicitVR, 0);
  }
  return end;
}

// Icon Image Sequences (and the private (6003,1010)) hold pixel data of their own.
// Encapsulated icon data cannot follow a change of transfer syntax: such a sequence,
// a thumbnail that is optional everywhere, is removed rather than left wrong.
void RemoveEncapsulatedIcons(DcmObj& ds) {
  for (size_t i = 0; i < ds.Count(); ++i) {
    const DcmTag& t = ds.At(i);
    if (!(t.Is(0x0088, 0x0200) || t.Is(0x6003, 0x1010))) continue;
    bool encapsulated = false;
    size_t end = IconSequenceEnd(ds, i, encapsulated);
    if (!encapsulated) continue;
    ds.tags.erase(ds.tags.begin() + static_cast<std::ptrdiff_t>(i),
                  ds.tags.begin() + static_cast<std::ptrdiff_t>(end + 1));
    --i;
  }
}

// Group length elements, optional and long retired outside the command group, would
// keep the value of the encoding they were read in: they are dropped, not left wrong.
void RemoveGroupLengths(DcmObj& ds) {
  Nesting nesting;
  for (size_t i = 0; i < ds.Count();) {
    const DcmTag& t = ds.At(i);
    bool topLevel = nesting.Step(t).TopLevel();
    if (topLevel && t.element == 0x0000 && t.group != 0x0000 && t.group != 0xFFFE) {
      ds.DeleteTag(i);  // of defined length: the nesting stays as it was
      continue;
    }
    ++i;
  }
}

bool ConvertPixelData(DcmObj& ds, const std::string& target) {
  size_t index = ds.FindIndex(0x7FE0, 0x0010);
  if (index == DcmObj::kNotFound) return true;  // nothing to code: the syntax alone changes
  PixelParameters image = GatherParameters(ds);
  const uint64_t size = image.TotalSize();
  if (size == 0) {
    LogFailure("size=0");
    return false;
  }
  if (size > kMaxNativeSize) {
    LogFailure("image too large to convert: " + std::to_string(size) + " bytes");
    return false;
  }
  std::vector<uint8_t> pixels;
  if (!NativePixels(ds, index, image, ds.GetString(0x0028, 0x0004), pixels)) return false;
  float ratio = 0;
  LossyTransform transform;
  if (!ds.Comp(index, pixels.data(), image, target, ratio, transform)) return false;
  RewriteAttributes(ds, image, target, transform, ratio);
  return true;
}

bool Convert(DcmObj& ds, const std::string& target) {
  const bool targetExplicit = target != kImplicitVRLittleEndian;
  if ((ds.bigEndian || ds.transferSyntax == kExplicitVRBigEndian) && !ConvertByteOrder(ds, false)) {
    LogFailure("values could not be turned to little endian");
    return false;
  }
  if (ds.GetString(0x0008, 0x0060) == "CR" && target == kJPEGExtended) ApplyVOILUT(ds);
  RemoveEncapsulatedIcons(ds);
  RemoveGroupLengths(ds);
  if (!ConvertPixelData(ds, target)) return false;
  ds.transferSyntax = target;
  if (ds.explicitVR != targetExplicit) {
    DcmObj source;
    source.explicitVR = ds.explicitVR;
    source.tags = std::move(ds.tags);
    ds.Clear();
    ds.explicitVR = targetExplicit;
    if (!ReencodeSequences(source, ds)) {
      LogFailure("sequences could not be re-encoded");
      return false;
    }
  }
  if (target == kExplicitVRBigEndian && !ConvertByteOrder(ds, true)) {
    LogFailure("values could not be turned to big endian");
    return false;
  }
  return true;
}

bool ReencodeAt(const DcmObj& source, DcmObj& destination, int depth) {
  for (const auto& e : NestedElements(source)) {
    const DcmTag& tag = *e.tag;
    // The items of encapsulated pixel data are raw fragments.
    bool nested = (tag.vr == "SQ" || tag.group == 0xFFFE) && tag.HasValue() && !e.step.fragment;
    if (!nested) {
      auto copy = std::make_unique<DcmTag>();
      *copy = tag;
      destination.Append(std::move(copy));
      continue;
    }
    DcmObj parsed, reencoded;
    reencoded.bigEndian = tag.bigEndian;
    reencoded.explicitVR = destination.explicitVR;
    if (!ParseNestedSet(tag, source.explicitVR, static_cast<size_t>(depth), parsed) ||
        !ReencodeAt(parsed, reencoded, depth + 1))
      return false;
    DcmTag element;
    DcmObj::EncodeItem(element, tag.group, tag.element, reencoded);
    destination.Append(std::move(element));
  }
  return true;
}

}  // namespace

bool ReencodeSequences(const DcmObj& source, DcmObj& destination) {
  return ReencodeAt(source, destination, 0);
}

size_t ApplyVOILUT(DcmObj& ds) {
  TImages image;
  image.Read(ds);
  size_t index = ds.FindIndex(0x7FE0, 0x0010);
  if (!image.voiLutPresent || index == DcmObj::kNotFound) return 0;
  FrameRecord frame(image.FrameSize());
  DcmTag& pixels = ds.At(index);
  if (pixels.IsUndefinedLength()) {
    if (!DecodeOneFrame(ds, index, 0, static_cast<uint32_t>(std::max(image.numberOfFrames, 1)),
                        frame.data(), frame.size(), image.bitsAllocated))
      return 0;
    // The fragments go: the element holds native samples from here on.
    size_t end = LevelEnd(ds, index);
    ds.tags.erase(ds.tags.begin() + static_cast<std::ptrdiff_t>(index + 1),
                  ds.tags.begin() + static_cast<std::ptrdiff_t>(end + 1));
  } else {
    if (pixels.data.size() < frame.size()) return 0;
    std::memcpy(frame.data(), pixels.data.data(), frame.size());
  }
  image.LFrames.push_back(std::move(frame));
  image.Normalizar(0);
  DcmTag& native = ds.At(index);
  native.vr = "OW";
  native.data = image.LFrames[0];
  native.length = static_cast<uint32_t>(native.data.size());

  size_t removed = 0;
  size_t lut = ds.FindIndex(0x0028, 0x3010);
  if (lut != DcmObj::kNotFound) {
    size_t end = LevelEnd(ds, lut) + 1;
    removed = end - lut;
    ds.tags.erase(ds.tags.begin() + static_cast<std::ptrdiff_t>(lut),
                  ds.tags.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return removed;
}

bool DcmObj::ConvertTransferSyntax(const std::string& target) {
  if (target.empty() || target == transferSyntax) return true;
  if (transferSyntax == kMPEG2MainProfile || transferSyntax == kMPEG4) return true;
  if (!IsKnownTransferSyntax(transferSyntax) || !IsKnownTransferSyntax(target)) return false;
  // No coder makes RLE or MPEG-2: a stream under their UID would be a lie.
  if (target == kRLELossless || target == kMPEG2MainProfile) return false;
  try {
    return Convert(*this, target);
  } catch (const std::exception& e) {
    LogFailure(std::string("Exception: ") + e.what());
    return false;
  }
}

}  // namespace vrk
