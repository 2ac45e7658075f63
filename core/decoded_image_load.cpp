// Filling a decoded image: its attributes from a header, its frames from the file, and
// the stored values of a frame turned into displayable ones.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/colour_space.h"
#include "core/decoded_image.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/sop_classes.h"
#include "core/uids.h"

namespace vrk {

namespace {

// Fifteen digits show the float's exact value rather than the decimal it came from: 0.1 prints as
// 0.100000001490116, so two spacings that differ only slightly still look different in the log.
std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(value));
  return text;
}

// Set once at start by the drawing layers, read by every loader thread.
std::atomic<ObjectDrawer> structuredReportDrawer{nullptr};
std::atomic<ObjectDrawer> waveformDrawer{nullptr};

bool IsProjectionModality(const std::string& modality) {
  return modality == "CR" || modality == "DX" || modality == "MG" || modality == "IO";
}

// Native pixel data reaches the frames as stored; the decoders of compressed syntaxes
// hand out colour as RGB.
bool IsNativeSyntax(const std::string& ts) {
  return ts == kImplicitVRLittleEndian || ts == kExplicitVRLittleEndian || ts == kExplicitVRBigEndian;
}

// `index` counts samples, not bytes. There is no bounds check: Normalizar has already compared the
// frame's length with FrameSize before the conversions run.
uint16_t Word16(const FrameRecord& frame, size_t index) {
  return static_cast<uint16_t>(frame[2 * index] | frame[2 * index + 1] << 8);
}

void PutWord16(FrameRecord& frame, size_t index, uint16_t value) {
  frame[2 * index] = static_cast<uint8_t>(value);
  frame[2 * index + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Plain elements go straight to ReadTag. A sequence of defined length arrives as one value, so the
// two kinds of interest are parsed here into a nested data set; the rest are dropped.
void TImages::ReadTopLevel(const DcmTag& tag, bool explicitVR, bool pixelDataSeen) {
  bool sequenceValue = (tag.vr == "SQ" || tag.group == 0xFFFE) && !tag.IsUndefinedLength();
  if (!sequenceValue) {
    ReadTag(tag);
    return;
  }
  // Sequences after the Pixel Data element are skipped, while plain elements there still reach
  // ReadTag above.
  if (pixelDataSeen) return;
  // The first table read whole wins. After a failed read voiLutPresent is still false, so a later
  // sequence gets its chance.
  bool voiSequence = tag.Is(0x0028, 0x3010) && !voiLutPresent;
  bool sharedGroups = tag.Is(0x5200, 0x9229);
  if (!voiSequence && !sharedGroups) return;
  DcmObj nested;
  // The item carries no encoding of its own, so it takes over that of the enclosing data set.
  nested.explicitVR = explicitVR;
  if (!DcmObj::ParseItem(tag, nested)) return;
  if (voiSequence) {
    // The table object exists even when reading it fails, which is why users test voiLutPresent as
    // well as the pointer.
    voiLut = std::make_unique<VOILut>();
    voiLutPresent = ReadLUT(*voiLut, nested);
  } else {
    ReadTomoWL(nested);
  }
}

// Works as a small state machine over the elements in file order: the LUT sequence makes an empty
// table, its descriptor sizes it, its data fills it. Data that comes without a preceding sequence
// element is ignored.
void TImages::ReadNested(const DcmTag& tag) {
  if (tag.Is(0x0028, 0x3010)) {
    voiLut = std::make_unique<VOILut>();
    voiLutPresent = false;
  } else if (tag.Is(0x0028, 0x3002) && tag.length == 6 && voiLut) {
    // Six bytes are the three 16-bit words of the descriptor; any other length leaves the table
    // unsized.
    voiLut->SetDescriptor(tag);
  } else if (tag.Is(0x0028, 0x3006) && voiLut) {
    if (voiLut->SetData(tag)) voiLutPresent = true;
  } else if (tag.Is(0x0028, 0x9132)) {
    // Nested window values count only once this element has been met. The flag stays set for the
    // rest of the walk, so with several frames the last nested centre and width remain.
    frameVOISeen = true;
  } else if (frameVOISeen && tag.Is(0x0028, 0x1050)) {
    windowCentre = tag.GetFloatN(0);
  } else if (frameVOISeen && tag.Is(0x0028, 0x1051)) {
    windowWidth = tag.GetFloatN(0);
  }
}

void TImages::Read(const DcmObj& dataSet) {
  // Zero stands for "not given" in both fields: Normalizar then picks a default window for 8-bit
  // images, and a zero slope means no rescale at all.
  windowWidth = 0;
  rescaleSlope = 0;
  numberOfFrames = 1;
  frameRate = 10;
  transferSyntaxUID = dataSet.transferSyntax;
  bool pixelDataSeen = false;
  try {
    for (const auto& e : NestedElements(dataSet)) {
      const DcmTag& tag = *e.tag;
      if (tag.Is(0x7FE0, 0x0010)) pixelDataSeen = true;
      if (e.step.TopLevel() && !e.step.opens)
        ReadTopLevel(tag, dataSet.explicitVR, pixelDataSeen);
      else
        ReadNested(tag);
    }
  } catch (const std::exception& e) {
    // Attributes read before the exception are kept, but classification, drawers and the spacing
    // rule are not run.
    WriteLog(std::string("ERROR, TImages::Read, ") + e.what());
    return;
  }
  // Has to wait for the end of the walk, since it weighs samples, bits, photometric
  // interpretation, transfer syntax and the three colour tables together.
  ClassifyPixels();
  // The pointer is loaded once into a local, so the null test and the call see the same drawer
  // even if another thread installs one meanwhile.
  if (ObjectDrawer drawer = structuredReportDrawer.load(); drawer != nullptr && IsSRClass(sopClassUID))
    drawer(*this, dataSet);
  if (ObjectDrawer drawer = waveformDrawer.load(); drawer != nullptr && IsECGClass(sopClassUID)) drawer(*this, dataSet);
  ApplyProjectionRule();
}

void SetStructuredReportDrawer(ObjectDrawer drawer) { structuredReportDrawer.store(drawer); }

void SetWaveformDrawer(ObjectDrawer drawer) { waveformDrawer.store(drawer); }

void TImages::AddDisplayFrame(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride) {
  // Rows and columns are 16-bit fields, so a larger drawing is refused rather than cut off by the
  // casts below.
  if (pixels == nullptr || width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return;
  columns = static_cast<uint16_t>(width);
  rows = static_cast<uint16_t>(height);
  FrameRecord frame(size_t(width) * size_t(height) * 3);
  // Rows are copied singly because the source may pad them: at width 5 and stride 16, 15 bytes are
  // taken and one is skipped.
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(&frame[size_t(y) * size_t(width) * 3], pixels + size_t(y) * size_t(stride), size_t(width) * 3);
  LFrames.push_back(std::move(frame));
  // The flag keeps Normalizar from converting pixels that are already R, G, B.
  normalised_.resize(LFrames.size(), false);
  normalised_.back() = true;
}

// What the frames hold and how Normalizar makes them displayable. Three samples a pixel
// make a colour image, whatever the photometric interpretation says; MONOCHROME1
// inversion applies to grey images only. What cannot be shown is refused by name
// rather than shown as grey noise.
void TImages::ClassifyPixels() {
  const std::string& pi = photometricInterpretation;
  // An explicit Samples per Pixel outranks the colour flag, which only fills in when the element
  // was absent.
  const uint16_t samples = samplesPerPixelGiven ? samplesPerPixel : (colour ? 3 : 1);
  const bool native = IsNativeSyntax(transferSyntaxUID);
  const bool wholeBytes = bitsAllocated == 8 || bitsAllocated == 16 || bitsAllocated == 32;
  unsupportedReason.clear();
  pixelForm = PixelForm::Grey;
  if (pi == "PALETTE COLOR") {
    // The stored frame has one sample a pixel, yet the image counts as colour because Normalizar
    // expands each index to three bytes.
    colour = true;
    pixelForm = PixelForm::Palette;
    if (samples != 1 || (bitsAllocated != 8 && bitsAllocated != 16))
      unsupportedReason = "PALETTE COLOR with " + std::to_string(samples) + " samples of " +
                          std::to_string(bitsAllocated) + " bits";
    else if (!palette[0].Complete() || !palette[1].Complete() || !palette[2].Complete())
      unsupportedReason = "PALETTE COLOR without complete colour tables";
  } else if (samples == 3) {
    colour = true;
    bool ybr = pi.rfind("YBR", 0) == 0;
    if (pi != "RGB" && !ybr) {
      unsupportedReason = "photometric interpretation " + pi + " with 3 samples";
    } else if (!wholeBytes) {
      unsupportedReason = "colour of " + std::to_string(bitsAllocated) + " bits allocated";
    } else if (native && pi == "YBR_FULL") {
      pixelForm = PixelForm::YbrFull;
    } else if (native && pi == "YBR_FULL_422") {
      pixelForm = PixelForm::YbrFull422;
      // Two neighbouring pixels share one Cb and Cr, so an odd column count would split a pair
      // across two rows.
      if (bitsAllocated != 8 || columns % 2 != 0)
        unsupportedReason = "YBR_FULL_422 of " + std::to_string(bitsAllocated) + " bits and " +
                            std::to_string(columns) + " columns";
    } else if (native && ybr) {
      unsupportedReason = "uncompressed " + pi;
    } else {
      // Reached by RGB in any syntax and by YBR of a compressed one, whose decoder has already
      // converted it.
      pixelForm = PixelForm::Rgb;
    }
  } else if (samples == 1 && (pi.empty() || pi == "MONOCHROME1" || pi == "MONOCHROME2")) {
    colour = false;
    // An object with no rows has no pixels to refuse, so it stays Grey without a reason.
    if (bitsAllocated != 8 && bitsAllocated != 16 && rows != 0)
      unsupportedReason = "grey samples of " + std::to_string(bitsAllocated) + " bits allocated";
  } else if (rows != 0) {
    colour = false;
    unsupportedReason = "photometric interpretation " + pi + " with " + std::to_string(samples) + " samples";
  }
  // A reason overrides whichever form was chosen above, so form and text cannot disagree.
  if (!unsupportedReason.empty()) pixelForm = PixelForm::Unsupported;
  if (colour) inverted = false;
}

void TImages::ApplyProjectionRule() {
  if (!IsProjectionModality(modality) || !calibrationMark.empty()) return;
  // When both spacings are given the imager spacing stands and a difference is only logged. Pixel
  // Spacing is copied over when the imager's is missing.
  if (imagerPixelSpacing[0] != 0 && pixelSpacing[0] != 0) {
    if (imagerPixelSpacing[0] != pixelSpacing[0])
      WriteLog("WARNING, Imager PixelSpacing (" + FloatText(imagerPixelSpacing[0]) +
               ")!= PixelSpacing ((" + FloatText(pixelSpacing[0]) + ")");
  } else if (imagerPixelSpacing[0] == 0 || imagerPixelSpacing[1] == 0) {
    imagerPixelSpacing[0] = pixelSpacing[0];
    imagerPixelSpacing[1] = pixelSpacing[1];
    WriteLog("WARNING, Imager PixelSpacing is empty, Using Pixel Spacing from (0028, 0030)");
  }
}

bool TImages::LoadFrame(uint32_t frame, uint32_t minSide) {
  try {
    // An exception from either reader becomes a log line and false, so callers need to test only
    // the result.
    return minSide == 0 ? GetDICOMFrame(*this, frame) : GetDICOMFrameReduced(*this, frame, minSide);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, TImages::LoadFrame, ") + e.what());
    return false;
  }
}

// Stored 16-bit values to modality values through one table of every stored word: the
// bits above Bits Stored are masked, signed values sign-extended, the rescale applied
// and truncated toward zero, and the result clamped to the 16-bit range that the image's
// modality values take (signed when any can be negative), never wrapped.
void TImages::NormaliseWithRescale(FrameRecord& frame, size_t pixels) {
  int64_t low = 0, high = 0;
  ModalityRange(low, high);
  const bool modalitySigned = low < 0;
  const double floor = modalitySigned ? -32768.0 : 0.0, ceiling = modalitySigned ? 32767.0 : 65535.0;
  // VOIValue reads this flag to decide whether the LUT's first mapped value is signed; 8-bit
  // frames stay unsigned.
  signedSamples = bitsAllocated == 16 && modalitySigned;
  const double slope = ModalitySlope(), intercept = ModalityIntercept();
  auto modality = [&](int32_t stored) {
    // With slope 1 and intercept -1024 a stored 24 becomes -1000, which the 16-bit frame holds as
    // 0xFC18.
    double value = rescaleSlope != 0 ? stored * slope + intercept : stored;
    return static_cast<int32_t>(std::clamp(value, floor, ceiling));  // truncated toward zero
  };
  if (bitsAllocated == 8) {
    // Bits Stored of 0 or above 8 counts as 8. With 6 the mask is 63, so the two upper bits of
    // each byte are dropped.
    int bits = bitsStored == 0 || bitsStored > 8 ? 8 : bitsStored;
    uint8_t mask = static_cast<uint8_t>((1u << bits) - 1);
    if (rescaleSlope == 0 && mask == 0xFF) return;
    uint8_t table[256];
    // The result must fit back into a byte: with slope 2, a stored 200 gives 400 and is kept as
    // 255.
    for (int i = 0; i < 256; ++i)
      table[i] = static_cast<uint8_t>(std::clamp(rescaleSlope != 0 ? modality(i & mask) : (i & mask), 0, 255));
    for (size_t k = 0; k < pixels; ++k) frame[k] = table[frame[k]];
    return;
  }
  // Having an entry for every possible word, the table needs no range check in the pixel loop, and
  // the floating-point work is done once per value instead of once per pixel.
  std::vector<uint16_t> table(65536);
  for (uint32_t raw = 0; raw < 65536; ++raw)
    table[raw] = static_cast<uint16_t>(modality(StoredValue(static_cast<uint16_t>(raw))));
  for (size_t k = 0; k < pixels; ++k) PutWord16(frame, k, table[Word16(frame, k)]);
}

int32_t TImages::VOIValue(int32_t modality) const {
  if (!voiLutPresent || !voiLut || voiLut->entries == 0) return modality;
  const VOILut& lut = *voiLut;
  // The first mapped value is signed when the values it maps can be.
  const int32_t first = signedSamples ? static_cast<int16_t>(lut.firstMapped) : lut.firstMapped;
  // Values outside the table take its first or last entry. With 4096 entries from -1024, modality
  // -1000 reads entry 24 and 5000 reads entry 4095.
  const int64_t index = std::clamp<int64_t>(int64_t{modality} - first, 0, int64_t{lut.entries} - 1);
  const size_t i = static_cast<size_t>(index);
  return lut.bits == 8 ? lut.data[i] : static_cast<uint16_t>(lut.data[2 * i] | lut.data[2 * i + 1] << 8);
}

// The window of the VOI LUT's output: its largest entry as the width, half of it as the
// centre. The table itself is applied by the rasters, so that the frame keeps modality
// values for the measurements.
void TImages::NormaliseWithLut(FrameRecord&, size_t) {
  // The caller has checked that the table exists. The window set here replaces the one from the
  // header, since the rasters apply it after the table: a largest entry of 4095 gives width 4095
  // and centre 2047.
  const VOILut& lut = *voiLut;
  uint16_t largest = 0;
  for (size_t i = 0; i < lut.entries; ++i)
    largest = std::max<uint16_t>(largest, lut.bits == 8 ? lut.data[i]
                                                        : static_cast<uint16_t>(lut.data[2 * i] | lut.data[2 * i + 1] << 8));
  windowWidth = largest;
  windowCentre = static_cast<float>(largest / 2);
}

// Colour frames to 8-bit R, G, B per pixel: wider samples reduced by their Bits Stored,
// native YCbCr turned into RGB, palette indices looked up.
bool TImages::NormaliseColour(FrameRecord& frame, size_t pixels) {
  const size_t bytes = bitsAllocated / 8;
  if (pixelForm == PixelForm::Rgb && bytes == 1) return true;
  FrameRecord out(pixels * 3);
  if (pixelForm == PixelForm::Palette) {
    for (size_t k = 0; k < pixels; ++k) {
      int32_t index = bytes == 1 ? frame[k] : Word16(frame, k);
      // Signed indices need sign extension before the lookup: 0xFFFE must reach the table as -2,
      // not 65534.
      if (bytes == 2 && pixelRepresentation == 1) index = static_cast<int16_t>(index);
      for (int c = 0; c < 3; ++c) out[3 * k + c] = palette[c].Map(index);
    }
  } else if (pixelForm == PixelForm::YbrFull422) {
    // Four bytes serve two pixels, so the pair starting at pixel k begins at byte 2 * k.
    for (size_t k = 0; k + 1 < pixels; k += 2) {
      const uint8_t* p = &frame[2 * k];  // Y0 Y1 Cb Cr
      YbrFullToRgbPixel(p[0], p[2], p[3], &out[3 * k]);
      YbrFullToRgbPixel(p[1], p[2], p[3], &out[3 * k + 3]);
    }
  } else {
    // The depth used is never below 8, which keeps the shift by stored - 8 valid. A 12-bit 0xABC
    // is reduced to 0xAB.
    const int stored = bitsStored >= 8 && bitsStored <= bitsAllocated ? bitsStored : bitsAllocated;
    for (size_t i = 0; i < pixels * 3; ++i) {
      uint64_t sample = 0;
      for (size_t b = 0; b < bytes; ++b) sample |= uint64_t{frame[i * bytes + b]} << (8 * b);
      sample &= (uint64_t{1} << stored) - 1;
      out[i] = static_cast<uint8_t>(sample >> (stored - 8));
    }
    if (pixelForm == PixelForm::YbrFull)
      for (size_t k = 0; k < pixels; ++k) YbrFullToRgbPixel(out[3 * k], out[3 * k + 1], out[3 * k + 2], &out[3 * k]);
  }
  frame.swap(out);
  return true;
}

void TImages::Normalizar(uint32_t frame) {
  if (bitsAllocated == 8) {
    // These defaults are set before any check, so an 8-bit image gets a window even when the frame
    // itself is refused below.
    if (windowWidth == 0) windowWidth = 255;
    if (windowCentre == 0) windowCentre = 127;
  }
  if (frame >= LFrames.size()) {
    WriteLog("ERROR, TImages::Normalizar, LFrames->Items->Count=" + std::to_string(LFrames.size()) +
             ", frame=" + std::to_string(frame));
    return;
  }
  // From here on VOIValue returns 8-bit values unchanged.
  if (bitsAllocated == 8) voiLutPresent = false;
  // A second pass would rescale twice: with slope 2 a stored 50 would go to 100 and then 200.
  if (frame < normalised_.size() && normalised_[frame]) return;  // its values are displayable already
  if (pixelForm == PixelForm::Unsupported) {
    WriteLog("ERROR, TImages::Normalizar, cannot show " + unsupportedReason + ": " + fileName);
    return;
  }
  FrameRecord& record = LFrames[frame];
  const uint64_t expected = FrameSize();
  // A longer record is accepted and its surplus ignored; a shorter one would make the unchecked
  // loops read past its end.
  if (expected == 0 || record.size() < expected) {
    WriteLog("ERROR, TImages::Normalizar, frame " + std::to_string(frame) + " holds " +
             std::to_string(record.size()) + " bytes, expected " + std::to_string(expected));
    return;
  }
  const size_t pixels = size_t{rows} * columns;
  if (colour) {
    NormaliseColour(record, pixels);
  } else {
    NormaliseWithRescale(record, pixels);
    if (voiLutPresent && voiLut && bitsAllocated == 16) NormaliseWithLut(record, pixels);
  }
  if (normalised_.size() < LFrames.size()) normalised_.resize(LFrames.size(), false);
  // Set last, so a frame refused above stays unmarked and may be tried again.
  normalised_[frame] = true;
}

}  // namespace vrk
