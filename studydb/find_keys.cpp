/*
 * Ties DICOM tags to columns, matching rules and VRs, in one table per query level.
 * MakeFindStatement looks up each tag of an identifier in the table from KeysOfLevel and selects
 * from the SQL table that TableOfLevel names, so both functions must know the same levels. Column
 * names go into the SQL text as they stand and must exist in that SQL table.
 */
#include "studydb/find_keys.h"

#include <array>

namespace vrk {

namespace {

// Patient ID matches exactly, as DICOM single value matching does: a query for one
// patient must never return another whose ID merely contains it.
constexpr std::array<FindKey, 13> kStudyKeys{{
    {0x0008, 0x0020, "StudyDate", Matching::Range, "DA"},
    {0x0008, 0x0030, "StudyTime", Matching::Range, "TM"},
    {0x0008, 0x0050, "AccessionNumber", Matching::Equal, "SH"},
    {0x0008, 0x0061, "StudyModality", Matching::Contains, "CS"},
    {0x0008, 0x0080, "InstitutionName", Matching::Contains, "LO"},
    {0x0008, 0x0090, "ReferPhysician", Matching::Prefix, "PN"},
    {0x0008, 0x1030, "StudyDescription", Matching::Contains, "LO"},
    {0x0010, 0x0010, "PatientName", Matching::Prefix, "PN"},
    {0x0010, 0x0020, "PatientID", Matching::Exact, "LO"},
    {0x0010, 0x0030, "PatientBD", Matching::ReturnOnly, "DA"},
    {0x0010, 0x0040, "PatientSex", Matching::ReturnOnly, "CS"},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal, "UI"},
    {0x0020, 0x0010, "StudyID", Matching::Equal, "SH"},
}};

// The array size must follow the number of rows: with too few rows the rest would be zero-filled
// keys with a null column.
constexpr std::array<FindKey, 10> kSeriesKeys{{
    {0x0008, 0x0021, "SeriesDate", Matching::Range, "DA"},
    {0x0008, 0x0031, "SeriesTime", Matching::Range, "TM"},
    {0x0008, 0x0060, "Modality", Matching::Equal, "CS"},
    {0x0008, 0x0080, "InstitutionName", Matching::Contains, "LO"},
    {0x0008, 0x103E, "SeriesDescription", Matching::Prefix, "LO"},
    {0x0018, 0x0015, "BodyPartExamined", Matching::Prefix, "CS"},
    {0x0018, 0x1030, "ProtocolName", Matching::Prefix, "LO"},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal, "UI"},
    {0x0020, 0x000E, "SeriesInstanceUID", Matching::Equal, "UI"},
    {0x0020, 0x0011, "SeriesNumber", Matching::ReturnOnly, "IS"},
}};

// The ReturnOnly numbers never filter: a request with ImageNumber 5 still gets every image that
// the other keys admit.
constexpr std::array<FindKey, 10> kImageKeys{{
    {0x0008, 0x0016, "SOPClassUID", Matching::Equal, "UI"},
    {0x0008, 0x0018, "SOPInstanceUID", Matching::Equal, "UI"},
    {0x0008, 0x0022, "AcquisitionDate", Matching::Range, "DA"},
    {0x0008, 0x0023, "ContentDate", Matching::Range, "DA"},
    {0x0008, 0x0032, "AcquisitionTime", Matching::Range, "TM"},
    {0x0008, 0x0033, "ContentTime", Matching::Range, "TM"},
    {0x0020, 0x000D, "StudyInstanceUID", Matching::Equal, "UI"},
    {0x0020, 0x000E, "SeriesInstanceUID", Matching::Equal, "UI"},
    {0x0020, 0x0012, "AcquisitionNumber", Matching::ReturnOnly, "IS"},
    {0x0020, 0x0013, "ImageNumber", Matching::ReturnOnly, "IS"},
}};

}  // namespace

// The comparison minds case: "study" gives an empty span, which makes MakeFindStatement return
// false. The spans stay valid because the arrays live as long as the program.
std::span<const FindKey> KeysOfLevel(std::string_view level) {
  if (level == "STUDY") return kStudyKeys;
  if (level == "SERIES") return kSeriesKeys;
  if (level == "IMAGE") return kImageKeys;
  return {};
}

std::string_view TableOfLevel(std::string_view level) {
  if (level == "STUDY") return "Study";
  if (level == "SERIES") return "Series";
  // The one level whose SQL table has a different name.
  if (level == "IMAGE") return "Objects";
  return {};
}

}  // namespace vrk
