// Filling a decoded image: its attributes from a header, its frames from the file, and
// the stored values of a frame turned into displayable ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/decoded_image.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/nesting.h"

namespace vrk {

namespace {

std::string FloatText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", static_cast<double>(value));
  return text;
}

bool IsProjectionModality(const std::string& modality) {
  return modality == "CR" || modality == "DX" || modality == "MG" || modality == "IO";
}

}  // namespace

void TImages::ReadTopLevel(const DcmTag& tag, bool explicitVR, bool pixelDataSeen) {
  bool sequenceValue = (tag.vr == "SQ" || tag.group == 0xFFFE) && !tag.IsUndefinedLength();
  if (!sequenceValue) {
    ReadTag(tag);
    return;
  }
  if (pixelDataSeen) return;
  bool voiSequence = tag.Is(0x0028, 0x3010) && !voiLutPresent;
  bool sharedGroups = tag.Is(0x5200, 0x9229);
  if (!voiSequence && !sharedGroups) return;
  DcmObj nested;
  nested.explicitVR = explicitVR;
  if (!DcmObj::ParseItem(tag, nested)) return;
  if (voiSequence) {
    voiLut = std::make_unique<VOILut>();
    voiLutPresent = ReadLUT(*voiLut, nested);
  } else {
    ReadTomoWL(nested);
  }
}

void TImages::ReadNested(const DcmTag& tag) {
  if (tag.Is(0x0028, 0x3010)) {
    voiLut = std::make_unique<VOILut>();
    voiLutPresent = false;
  } else if (tag.Is(0x0028, 0x3002) && tag.length == 6 && voiLut) {
    voiLut->SetDescriptor(tag);
  } else if (tag.Is(0x0028, 0x3006) && voiLut) {
    if (voiLut->SetData(tag)) voiLutPresent = true;
  } else if (tag.Is(0x0028, 0x9132)) {
    frameVOISeen = true;
  } else if (frameVOISeen && tag.Is(0x0028, 0x1050)) {
    windowCentre = tag.GetFloatN(0);
  } else if (frameVOISeen && tag.Is(0x0028, 0x1051)) {
    windowWidth = tag.GetFloatN(0);
  }
}

void TImages::Read(const DcmObj& dataSet) {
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
    WriteLog(std::string("ERROR, TImages::Read, ") + e.what());
    return;
  }
  // Three samples a pixel make a colour image, whatever the photometric interpretation
  // says; MONOCHROME1 inversion applies to grey images only.
  if (samplesPerPixelGiven) colour = samplesPerPixel == 3;
  if (colour) inverted = false;
  ApplyProjectionRule();
}

void TImages::ApplyProjectionRule() {
  if (!IsProjectionModality(modality) || !calibrationMark.empty()) return;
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

bool TImages::LoadFrame(uint32_t frame) {
  try {
    return GetDICOMFrame(*this, frame);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, TImages::LoadFrame, ") + e.what());
    return false;
  }
}

void TImages::NormaliseWithLut(FrameRecord& frame, size_t pixels) {
  const VOILut& lut = *voiLut;
  auto entry = [&](size_t i) -> uint16_t {
    return lut.bits == 8 ? lut.data[i] : static_cast<uint16_t>(lut.data[2 * i] | lut.data[2 * i + 1] << 8);
  };
  int64_t last = static_cast<int64_t>(lut.entries) - 1;
  for (size_t k = 0; k < pixels; ++k) {
    int64_t sample = frame[2 * k] | frame[2 * k + 1] << 8;
    int64_t index = std::clamp<int64_t>(sample - lut.firstMapped, 0, last);
    uint16_t value = entry(static_cast<size_t>(index));
    frame[2 * k] = static_cast<uint8_t>(value);
    frame[2 * k + 1] = static_cast<uint8_t>(value >> 8);
  }
  uint16_t largest = 0;
  for (size_t i = 0; i < lut.entries; ++i) largest = std::max(largest, entry(i));
  windowWidth = largest;
  windowCentre = static_cast<float>(largest / 2);
}

void TImages::NormaliseWithRescale(FrameRecord& frame, size_t pixels) {
  if (bitsAllocated == 8) {
    for (size_t k = 0; k < pixels; ++k) {
      float r = std::clamp(frame[k] * rescaleSlope + rescaleIntercept, -2147483648.0f, 2147483520.0f);
      frame[k] = static_cast<uint8_t>(static_cast<int32_t>(r));  // its low 8 bits
    }
    return;
  }
  bool markSigned = intensitySign == 0 && (rescaleIntercept < 0 || pixelRepresentation == 1);
  for (size_t k = 0; k < pixels; ++k) {
    auto x = static_cast<int16_t>(frame[2 * k] | frame[2 * k + 1] << 8);
    float r = x * rescaleSlope + rescaleIntercept;
    // Above 65535 the value is held; below the range of a signed word likewise, so
    // that a very negative value never wraps round to a bright one.
    r = std::clamp(r, -32768.0f, 65535.0f);
    auto stored = static_cast<uint16_t>(static_cast<int32_t>(r));
    frame[2 * k] = static_cast<uint8_t>(stored);
    frame[2 * k + 1] = static_cast<uint8_t>(stored >> 8);
    if (markSigned && (stored & 0x8000)) signedSamples = true;
  }
}

void TImages::Normalizar(uint32_t frame) {
  if (bitsAllocated == 8) {
    if (windowWidth == 0) windowWidth = 255;
    if (windowCentre == 0) windowCentre = 127;
  }
  if (frame >= LFrames.size()) {
    WriteLog("ERROR, TImages::Normalizar, LFrames->Items->Count=" + std::to_string(LFrames.size()) +
             ", frame=" + std::to_string(frame));
    return;
  }
  if (bitsAllocated == 8) voiLutPresent = false;
  if (colour) return;  // windowing and rescale are for grey images
  FrameRecord& record = LFrames[frame];
  size_t bytesPerSample = bitsAllocated == 8 ? 1 : 2;
  size_t pixels = std::min<size_t>(size_t{rows} * columns, record.size() / bytesPerSample);
  if (voiLutPresent && voiLut && bitsAllocated == 16) {
    NormaliseWithLut(record, pixels);
  } else if (rescaleSlope != 0 && (bitsAllocated == 8 || bitsAllocated == 16)) {
    NormaliseWithRescale(record, pixels);
  } else if (rescaleSlope == 0 && pixelRepresentation == 1) {
    signedSamples = true;
  }
}

}  // namespace vrk
