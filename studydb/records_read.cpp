#include <charconv>
#include <stdexcept>

#include "core/text_helpers.h"
#include "studydb/records.h"

namespace vrk {

namespace {

constexpr uint32_t Key(uint16_t group, uint16_t element) { return uint32_t{group} << 16 | element; }

uint32_t KeyOf(const DcmTag& tag) { return Key(tag.group, tag.element); }

// A whole decimal integer within 32 bits, its low 16 bits kept; anything else is a
// conversion error that ends the reading of the record.
uint16_t LowBitsOfInteger(const std::string& text, const char* field) {
  int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || begin == end)
    throw std::invalid_argument(std::string("'") + text + "' is not a valid integer value (" +
                                field + ")");
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

}  // namespace

void StudyInfo::ReadDcmObj(const DcmObj& dataSet) {
  ForEachTopLevelValue(dataSet, [this](const DcmTag& tag) {
    if (tag.group != 0x0008 && tag.group != 0x0010 && tag.group != 0x0020) return;
    switch (KeyOf(tag)) {
      case Key(0x0008, 0x0020): StudyDate = tag.GetString(); break;
      case Key(0x0008, 0x0030): StudyTime = tag.GetString(); break;
      case Key(0x0008, 0x0050): AccessionNumber = tag.GetString(); break;
      case Key(0x0008, 0x0060): Modality = tag.GetString(); break;
      case Key(0x0008, 0x0061): Modality = tag.GetString(); break;
      case Key(0x0008, 0x0080): InstitutionName = tag.GetString(); break;
      case Key(0x0008, 0x0090): ReferringPhysicianName = tag.GetString(); break;
      case Key(0x0008, 0x1030): StudyDescription = tag.GetString(); break;
      case Key(0x0008, 0x1070): OperatorsName = tag.GetString(); break;
      case Key(0x0010, 0x0010): PatientName = ReplaceAll(tag.GetString(), "'", " "); break;
      case Key(0x0010, 0x0020): PatientID = tag.GetString(); break;
      case Key(0x0010, 0x0030): PatientBirthDate = tag.GetString(); break;
      case Key(0x0010, 0x0040): PatientSex = tag.GetString(); break;
      case Key(0x0010, 0x1010): PatientAge = tag.GetString(); break;
      case Key(0x0010, 0x1030): PatientWeight = tag.GetString(); break;
      case Key(0x0010, 0x4000): PatientComments = tag.GetString(); break;
      case Key(0x0020, 0x000D): StudyInstanceUID = tag.GetString(); break;
      case Key(0x0020, 0x0010): StudyID = tag.GetString(); break;
      default: break;
    }
  });
}

void SeriesInfo::ReadDcmObj(const DcmObj& dataSet) {
  ForEachTopLevelValue(dataSet, [this](const DcmTag& tag) {
    if (tag.group != 0x0008 && tag.group != 0x0018 && tag.group != 0x0020) return;
    switch (KeyOf(tag)) {
      case Key(0x0008, 0x0021): SeriesDate = tag.GetString(); break;
      case Key(0x0008, 0x0031): SeriesTime = tag.GetString(); break;
      case Key(0x0008, 0x0060): Modality = tag.GetString(); break;
      case Key(0x0008, 0x0080): InstitutionName = tag.GetString(); break;
      case Key(0x0008, 0x103E): SeriesDescription = tag.GetString(); break;
      case Key(0x0008, 0x1070): OperatorsName = tag.GetString(); break;
      case Key(0x0018, 0x0015): BodyPartExamined = tag.GetString(); break;
      case Key(0x0018, 0x1030): ProtocolName = tag.GetString(); break;
      case Key(0x0018, 0x5100): PatientPosition = tag.GetString(); break;
      case Key(0x0020, 0x000D): StudyInstanceUID = tag.GetString(); break;
      case Key(0x0020, 0x000E): SeriesInstanceUID = tag.GetString(); break;
      case Key(0x0020, 0x0011): SeriesNumber = tag.GetString(); break;
      case Key(0x0020, 0x0052): FrameOfReferenceUID = tag.GetString(); break;
      default: break;
    }
  });
}

void ImageInfo::ReadDcmObj(const DcmObj& dataSet) {
  ForEachTopLevelValue(dataSet, [this](const DcmTag& tag) {
    const bool wanted = tag.group == 0x0008 || tag.group == 0x0020 || tag.group == 0x0028 ||
                        tag.Is(0x0018, 0x1210);
    if (!wanted) return;
    const std::string text = tag.vr == "US" ? std::to_string(tag.GetUS()) : tag.GetString();
    switch (KeyOf(tag)) {
      case Key(0x0008, 0x0008): ImageType = text; break;
      case Key(0x0008, 0x0016): SOPClassUID = text; break;
      case Key(0x0008, 0x0018): SOPInstanceUID = text; break;
      case Key(0x0008, 0x0022): AcquisitionDate = text; break;
      case Key(0x0008, 0x0023): ContentDate = text; break;
      case Key(0x0008, 0x0032): AcquisitionTime = text; break;
      case Key(0x0008, 0x0033): ContentTime = text; break;
      case Key(0x0008, 0x0068): PresentationIntentType = text; break;
      case Key(0x0018, 0x1210): ConvolutionKernel = text; break;
      case Key(0x0020, 0x000D): StudyInstanceUID = text; break;
      case Key(0x0020, 0x000E): SeriesInstanceUID = text; break;
      case Key(0x0020, 0x0012): AcquisitionNumber = text; break;
      case Key(0x0020, 0x0013): InstanceNumber = text; break;
      case Key(0x0020, 0x0032): ImagePositionPatient = text; break;
      case Key(0x0020, 0x0037): ImageOrientationPatient = text; break;
      case Key(0x0020, 0x1041): SliceLocation = text; break;
      case Key(0x0028, 0x0002): SamplesPerPixel = LowBitsOfInteger(text, "SamplesPerPixel"); break;
      case Key(0x0028, 0x0004): PhotometricInterpretation = text; break;
      case Key(0x0028, 0x0008): NumberOfFrames = text; break;
      case Key(0x0028, 0x0010): Rows = LowBitsOfInteger(text, "Rows"); break;
      case Key(0x0028, 0x0011): Columns = LowBitsOfInteger(text, "Columns"); break;
      case Key(0x0028, 0x0101): BitsStored = LowBitsOfInteger(text, "BitsStored"); break;
      default: break;
    }
  });
}

}  // namespace vrk
