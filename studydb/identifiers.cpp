#include <string_view>

#include "studydb/records.h"

namespace vrk {

namespace {

// One text element of an identifier with the VR the level's table gives; an empty
// text is a return key.
void Add(DcmObj& identifier, uint16_t group, uint16_t element, std::string_view vr,
         const std::string& text) {
  identifier.Append(DcmTag(group, element, std::string_view(text), vr));
}

// A binary element without a value: a return key.
void AddEmptyUS(DcmObj& identifier, uint16_t group, uint16_t element) {
  identifier.Append(DcmTag(group, element, 0, nullptr, "US"));
}

}  // namespace

void StudyInfo::BuildIdentifier(DcmObj& identifier) const {
  Add(identifier, 0x0008, 0x0020, "DA", StudyDate);
  Add(identifier, 0x0008, 0x0030, "TM", StudyTime);
  Add(identifier, 0x0008, 0x0050, "SH", AccessionNumber);
  Add(identifier, 0x0008, 0x0052, "CS", "STUDY");
  Add(identifier, 0x0008, 0x0061, "CS", Modality);
  Add(identifier, 0x0008, 0x0080, "LO", InstitutionName);
  Add(identifier, 0x0008, 0x0090, "PN", ReferringPhysicianName);
  Add(identifier, 0x0008, 0x1030, "LO", StudyDescription);
  Add(identifier, 0x0010, 0x0010, "PN", PatientName);
  Add(identifier, 0x0010, 0x0020, "LO", PatientID);
  Add(identifier, 0x0010, 0x0030, "DA", PatientBirthDate);
  Add(identifier, 0x0010, 0x0040, "CS", PatientSex);
  Add(identifier, 0x0010, 0x4000, "LT", PatientComments);
  Add(identifier, 0x0020, 0x000D, "UI", StudyInstanceUID);
}

void SeriesInfo::BuildIdentifier(DcmObj& identifier) const {
  Add(identifier, 0x0008, 0x0021, "DA", SeriesDate);
  Add(identifier, 0x0008, 0x0031, "TM", SeriesTime);
  Add(identifier, 0x0008, 0x0052, "CS", "SERIES");
  Add(identifier, 0x0008, 0x0060, "CS", Modality);
  Add(identifier, 0x0008, 0x0080, "LO", InstitutionName);
  Add(identifier, 0x0008, 0x103E, "LO", SeriesDescription);
  Add(identifier, 0x0008, 0x1070, "PN", OperatorsName);
  Add(identifier, 0x0018, 0x0015, "CS", BodyPartExamined);
  Add(identifier, 0x0018, 0x1030, "LO", ProtocolName);
  Add(identifier, 0x0018, 0x5100, "CS", PatientPosition);
  Add(identifier, 0x0020, 0x000D, "UI", StudyInstanceUID);
  Add(identifier, 0x0020, 0x000E, "UI", SeriesInstanceUID);
  Add(identifier, 0x0020, 0x0011, "IS", SeriesNumber);
}

void ImageInfo::BuildIdentifier(DcmObj& identifier) const {
  Add(identifier, 0x0008, 0x0016, "UI", SOPClassUID);
  Add(identifier, 0x0008, 0x0018, "UI", SOPInstanceUID);
  Add(identifier, 0x0008, 0x0022, "DA", AcquisitionDate);
  Add(identifier, 0x0008, 0x0023, "DA", ContentDate);
  Add(identifier, 0x0008, 0x0032, "TM", AcquisitionTime);
  Add(identifier, 0x0008, 0x0033, "TM", ContentTime);
  Add(identifier, 0x0008, 0x0052, "CS", "IMAGE");
  Add(identifier, 0x0020, 0x000D, "UI", StudyInstanceUID);
  Add(identifier, 0x0020, 0x000E, "UI", SeriesInstanceUID);
  Add(identifier, 0x0020, 0x0012, "IS", AcquisitionNumber);
  Add(identifier, 0x0020, 0x0013, "IS", InstanceNumber);
  AddEmptyUS(identifier, 0x0028, 0x0010);
  AddEmptyUS(identifier, 0x0028, 0x0011);
}

}  // namespace vrk
