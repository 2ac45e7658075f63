#include "core/decoded_image.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/value_swap.h"

namespace vrk {

namespace {

constexpr uint32_t Key(uint16_t group, uint16_t element) { return uint32_t{group} << 16 | element; }

// The integer at the start of the text; 0 when there is none.
int32_t LeadingInteger(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// The whole text as a decimal integer, or the fallback when it is not one.
int32_t WholeInteger(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  return *end == '\0' ? static_cast<int32_t>(value) : fallback;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A 16-bit word of a value by the element's byte order.
uint16_t Word(const DcmTag& tag, size_t index) {
  const uint8_t* p = tag.data.data() + 2 * index;
  return tag.bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

}  // namespace

void VOILut::SetDescriptor(const DcmTag& descriptor) {
  if (descriptor.data.size() < 6) return;
  uint16_t count = Word(descriptor, 0);
  entries = count == 0 ? 65536u : count;  // 0 stands for 2^16 entries
  firstMapped = Word(descriptor, 1);
  bits = static_cast<int16_t>(Word(descriptor, 2));
  data.assign(ExpectedSize(), 0);
}

bool VOILut::SetData(const DcmTag& lutData) {
  if (entries == 0 || lutData.length != ExpectedSize() || lutData.data.size() != ExpectedSize())
    return false;
  data = lutData.data;
  if (lutData.bigEndian && bits != 8) SwapUnits(data, 2);
  return true;
}

uint64_t TImages::FrameSize() const {
  uint64_t samples = colour ? 3 : 1;
  return uint64_t{rows} * columns * samples * bitsAllocated / 8;
}

void TImages::ReadTag(const DcmTag& tag) {
  const std::string text = tag.GetString();
  switch (Key(tag.group, tag.element)) {
    case Key(0x0010, 0x0010): patientName = text; break;
    case Key(0x0010, 0x0020): patientID = text; break;
    case Key(0x0010, 0x0030): patientBirthDate = text; break;
    case Key(0x0010, 0x1010): patientAge = text; break;
    case Key(0x0010, 0x0040): patientSex = text; break;
    case Key(0x0010, 0x4000): patientComments = text; break;
    case Key(0x0008, 0x0020): studyDate = text; break;
    case Key(0x0008, 0x0030): studyTime = text; break;
    case Key(0x0008, 0x1030): studyDescription = text; break;
    case Key(0x0008, 0x1070): operatorsName = text; break;
    case Key(0x0008, 0x1090): modelName = text; break;
    case Key(0x0008, 0x0070): {
      manufacturer = text;
      std::string lower = Lower(text);
      if (lower.find("instrumentarium") != std::string::npos) calibrationMark = "INSTRUMENTARIUM";
      if (lower.find("soredex") != std::string::npos) calibrationMark = "SOREDEX";
      break;
    }
    case Key(0x0008, 0x0060): modality = text; break;
    case Key(0x0008, 0x0080): institutionName = text; break;
    case Key(0x0008, 0x0090): referringPhysician = text; break;
    case Key(0x0008, 0x0016): sopClassUID = text; break;
    case Key(0x0008, 0x0018): sopInstanceUID = text; break;
    case Key(0x0020, 0x000D): studyInstanceUID = text; break;
    case Key(0x0020, 0x000E): seriesInstanceUID = text; break;
    case Key(0x0008, 0x103E): seriesDescription = text; break;
    case Key(0x0008, 0x0032): acquisitionTime = text; break;
    case Key(0x0008, 0x0033): contentTime = text; break;
    case Key(0x0018, 0x0010): contrastAgent = text; break;
    case Key(0x0018, 0x1030): protocolName = text; break;
    case Key(0x0028, 0x1090): recommendedViewingMode = text; break;
    case Key(0x0018, 0x0040): cineRate = text; break;
    case Key(0x0018, 0x1063): frameTime = text; break;
    case Key(0x0008, 0x1010): stationName = text; break;
    case Key(0x0008, 0x0050): accessionNumber = text; break;
    case Key(0x0020, 0x0032): imagePosition = text; break;
    case Key(0x0020, 0x0037): imageOrientation = text; break;
    case Key(0x0020, 0x0052): frameOfReferenceUID = text; break;
    case Key(0x0018, 0x1210): convolutionKernel = text; break;
    case Key(0x0020, 0x4000): imageComments = text; break;
    case Key(0x0032, 0x1060):
      if (imageComments.empty()) imageComments = text;
      break;
    case Key(0x0018, 0x0050): sliceThickness = tag.GetFloat(); break;
    case Key(0x0018, 0x0060): kvp = tag.GetFloat(); break;
    case Key(0x0018, 0x0080): repetitionTime = tag.GetFloat(); break;
    case Key(0x0018, 0x0081): echoTime = tag.GetFloat(); break;
    case Key(0x0018, 0x0083): numberOfAverages = tag.GetFloat(); break;
    case Key(0x0018, 0x0088): spacingBetweenSlices = tag.GetFloat(); break;
    case Key(0x0018, 0x1100): reconstructionDiameter = tag.GetFloat(); break;
    case Key(0x0018, 0x1120): gantryTilt = tag.GetFloat(); break;
    case Key(0x0018, 0x1150): exposureTime = tag.GetFloat(); break;
    case Key(0x0018, 0x1151): tubeCurrent = tag.GetFloat(); break;
    case Key(0x0018, 0x1152): exposure = text; break;
    case Key(0x0018, 0x1164):
      imagerPixelSpacing[0] = tag.GetFloatN(0);
      imagerPixelSpacing[1] = tag.GetFloatN(1);
      break;
    case Key(0x0018, 0x1190): focalSpot = text; break;
    case Key(0x0018, 0x1191): anodeTargetMaterial = text; break;
    case Key(0x0018, 0x11A0): bodyPartThickness = text; break;
    case Key(0x0018, 0x11A2): compressionForce = text; break;
    case Key(0x0018, 0x5101): viewPosition = text; break;
    case Key(0x0020, 0x0011): seriesNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0012): acquisitionNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0013): instanceNumber = LeadingInteger(text); break;
    case Key(0x0020, 0x0062): imageLaterality = text; break;
    case Key(0x0020, 0x1041): sliceLocation = tag.GetFloat(); break;
    case Key(0x0028, 0x0008): numberOfFrames = WholeInteger(text, 1); break;
    case Key(0x0008, 0x2144): frameRate = WholeInteger(text, 10); break;
    case Key(0x0028, 0x0002):
      samplesPerPixel = tag.GetUS();
      samplesPerPixelGiven = true;
      break;
    case Key(0x0028, 0x0004):
      photometricInterpretation = text;
      colour = text == "RGB" || text == "YBR_FULL_422";
      inverted = text == "MONOCHROME1";
      break;
    case Key(0x0028, 0x0006): planarConfiguration = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0010): rows = tag.GetUS(); break;
    case Key(0x0028, 0x0011): columns = tag.GetUS(); break;
    case Key(0x0028, 0x0100): bitsAllocated = tag.GetUS(); break;
    case Key(0x0028, 0x0103): pixelRepresentation = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0030):
      pixelSpacing[0] = tag.GetFloatN(0);
      pixelSpacing[1] = tag.GetFloatN(1);
      break;
    case Key(0x0028, 0x1041): intensitySign = static_cast<int16_t>(tag.GetUS()); break;
    case Key(0x0028, 0x0402): calibrationMark = text; break;
    case Key(0x0028, 0x1050): windowCentre = tag.GetFloat(); break;
    case Key(0x0028, 0x1051): windowWidth = tag.GetFloat(); break;
    case Key(0x0028, 0x1052): rescaleIntercept = tag.GetFloat(); break;
    case Key(0x0028, 0x1053): rescaleSlope = tag.GetFloat(); break;
    case Key(0x0040, 0x8302): entranceDose = text; break;
    case Key(0x0028, 0x2110): lossy = text == "01"; break;
    default: break;
  }
}

bool TImages::ReadLUT(VOILut& lut, const DcmObj& sequence) {
  bool read = false;
  for (const auto& item : sequence.tags) {
    if (!item->Is(0xFFFE, 0xE000) || !item->HasValue()) continue;
    DcmObj content;
    content.explicitVR = sequence.explicitVR;
    if (!DcmObj::ParseItem(*item, content)) continue;
    for (const auto& element : content.tags) {
      if (element->Is(0x0028, 0x3002) && element->length == 6) lut.SetDescriptor(*element);
      if (element->Is(0x0028, 0x3006) && lut.SetData(*element)) read = true;
    }
  }
  return read;
}

void TImages::ReadTomoWL(const DcmObj& sequence) { ReadTomoWLAt(sequence, 0); }

void TImages::ReadTomoWLAt(const DcmObj& sequence, int depth) {
  constexpr int kMaxNesting = 64;  // deeper nesting is taken as hostile
  for (const auto& element : sequence.tags) {
    const DcmTag& tag = *element;
    bool nested = (tag.vr == "SQ" && tag.group == 0x0028) || tag.group == 0xFFFE;
    if (nested && tag.HasValue()) {
      DcmObj content;
      content.explicitVR = sequence.explicitVR;
      if (depth < kMaxNesting && DcmObj::ParseItem(tag, content)) ReadTomoWLAt(content, depth + 1);
    } else if (tag.Is(0x0028, 0x1050)) {
      windowCentre = tag.GetFloatN(0);
    } else if (tag.Is(0x0028, 0x1051)) {
      windowWidth = tag.GetFloatN(0);
    }
  }
}

}  // namespace vrk
