#include "studydb/find_keys.h"

#include <array>

namespace vrk {

namespace {

// Patient ID matches exactly, as DICOM single value matching does: a query for one
// patient must never return another whose ID merely contains it.
constexpr std::array<FindKey, 13> kStudyKeys{{
    {0x0008, 0x0020, "StudyDate", Matching::Range},
    {0x0008, 0x0030, "StudyTime", Matching::Range},
    {0x0008, 0x0050, "AccessionNumber", Matching::Equal},
    {0x0008, 0x0061, "StudyModality", Matching::Contains},
    {0x0008, 0x0080, "InstitutionName", Matching::Contains},
    {0x0008, 0x0090, "ReferPhysician", Matching::Prefix},
    {0x0008, 0x1030, "StudyDescription", Matching::Contains},
    {0x0010, 0x0010, "PatientName", Matching::Prefix},
    {0x0010, 0x0020, "PatientID", Matching::Exact},
    {0x0010, 0x0030, "PatientBD", Matching::ReturnOnly},
    {0x0010, 0x0040, "PatientSex", Matching::ReturnOnly},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal},
    {0x0020, 0x0010, "StudyID", Matching::Equal},
}};

constexpr std::array<FindKey, 10> kSeriesKeys{{
    {0x0008, 0x0021, "SeriesDate", Matching::Range},
    {0x0008, 0x0031, "SeriesTime", Matching::Range},
    {0x0008, 0x0060, "Modality", Matching::Equal},
    {0x0008, 0x0080, "InstitutionName", Matching::Contains},
    {0x0008, 0x103E, "SeriesDescription", Matching::Prefix},
    {0x0018, 0x0015, "BodyPartExamined", Matching::Prefix},
    {0x0018, 0x1030, "ProtocolName", Matching::Prefix},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal},
    {0x0020, 0x000E, "SeriesInstanceUID", Matching::Equal},
    {0x0020, 0x0011, "SeriesNumber", Matching::ReturnOnly},
}};

constexpr std::array<FindKey, 10> kImageKeys{{
    {0x0008, 0x0016, "SOPClassUID", Matching::Equal},
    {0x0008, 0x0018, "SOPInstanceUID", Matching::Equal},
    {0x0008, 0x0022, "AcquisitionDate", Matching::Range},
    {0x0008, 0x0023, "ContentDate", Matching::Range},
    {0x0008, 0x0032, "AcquisitionTime", Matching::Range},
    {0x0008, 0x0033, "ContentTime", Matching::Range},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal},
    {0x0020, 0x000E, "SeriesInstanceUID", Matching::Equal},
    {0x0020, 0x0012, "AcquisitionNumber", Matching::ReturnOnly},
    {0x0020, 0x0013, "ImageNumber", Matching::ReturnOnly},
}};

}  // namespace

std::span<const FindKey> KeysOfLevel(std::string_view level) {
  if (level == "STUDY") return kStudyKeys;
  if (level == "SERIES") return kSeriesKeys;
  if (level == "IMAGE") return kImageKeys;
  return {};
}

std::string_view TableOfLevel(std::string_view level) {
  if (level == "STUDY") return "Study";
  if (level == "SERIES") return "Series";
  if (level == "IMAGE") return "Objects";
  return {};
}

}  // namespace vrk
