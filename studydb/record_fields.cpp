// The field tables of the three records. Columns are those of the tables in schema.h;
// a field without a VR is not sent in the level's identifier, one without a column is
// not stored, and one without a tag is never read from a data set.
#include "studydb/record_fields.h"

#include <array>

namespace vrk {

namespace {

// Makes an entry whose value is a text member. A null `vr` keeps the field out of the identifier
// and a null `column` keeps it out of inserts and row reads, independently of each other:
// OperatorsName of a study is stored but not sent, that of a series is sent but not stored.
template <typename Record>
constexpr RecordField<Record> Text(uint16_t group, uint16_t element, const char* vr, const char* column,
                                   std::string Record::*member, FieldRule rule = FieldRule::Plain) {
  // The values follow the member order of RecordField, so reordering that struct means changing
  // this line and the one in Number. The null is the number member; ReadFields takes it as the
  // sign to store text.
  return {group, element, vr, column, member, nullptr, rule};
}

// Makes an entry whose value is a 16-bit member. There is no column parameter because AddColumns
// and ReadRow handle texts only: Rows read as 512 from a data set reaches the record but no
// database row.
template <typename Record>
constexpr RecordField<Record> Number(uint16_t group, uint16_t element, const char* vr,
                                     uint16_t Record::*member) {
  // The two nulls are the column and the text member. Exactly one of text and number must be set,
  // since ReadFields tests number first and otherwise writes through text without a check.
  return {group, element, vr, nullptr, nullptr, member, FieldRule::Plain};
}

using S = StudyInfo;
// Modality is read from (0008,0060) and from (0008,0061), which stands behind it and so
// wins; the identifier sends it as Modalities in Study.
constexpr std::array kStudyFields{
    Text<S>(0x0008, 0x0020, "DA", "StudyDate", &S::StudyDate),
    Text<S>(0x0008, 0x0030, "TM", "StudyTime", &S::StudyTime),
    Text<S>(0x0008, 0x0050, "SH", "AccessionNumber", &S::AccessionNumber),
    Text<S>(0x0008, 0x0060, nullptr, nullptr, &S::Modality),
    Text<S>(0x0008, 0x0061, "CS", "StudyModality", &S::Modality),
    Text<S>(0x0008, 0x0080, "LO", "InstitutionName", &S::InstitutionName),
    Text<S>(0x0008, 0x0090, "PN", "ReferPhysician", &S::ReferringPhysicianName),
    Text<S>(0x0008, 0x1030, "LO", "StudyDescription", &S::StudyDescription),
    Text<S>(0x0008, 0x1070, nullptr, "OperatorsName", &S::OperatorsName),
    Text<S>(0x0010, 0x0010, "PN", "PatientName", &S::PatientName, FieldRule::NoApostrophes),
    Text<S>(0x0010, 0x0020, "LO", "PatientID", &S::PatientID),
    Text<S>(0x0010, 0x0030, "DA", "PatientBD", &S::PatientBirthDate),
    Text<S>(0x0010, 0x0040, "CS", "PatientSex", &S::PatientSex),
    Text<S>(0x0010, 0x1010, nullptr, nullptr, &S::PatientAge),
    Text<S>(0x0010, 0x1030, nullptr, nullptr, &S::PatientWeight),
    Text<S>(0x0010, 0x4000, "LT", "PatientComments", &S::PatientComments),
    Text<S>(0x0020, 0x000D, "UI", "StudyInstanceUID", &S::StudyInstanceUID),
    Text<S>(0x0020, 0x0010, nullptr, "StudyID", &S::StudyID),
};

using R = SeriesInfo;
// Entries stay in ascending tag order because the identifier is sent in table order. Twelve
// entries have a VR, and the query level element makes the 13 of the SERIES identifier.
// Manufacturer and ModelName carry the tag (0000,0000), so HasTag is false and no data set element
// matches them, yet their columns are still inserted and read back.
constexpr std::array kSeriesFields{
    Text<R>(0x0008, 0x0021, "DA", "SeriesDate", &R::SeriesDate),
    Text<R>(0x0008, 0x0031, "TM", "SeriesTime", &R::SeriesTime),
    Text<R>(0x0008, 0x0060, "CS", "Modality", &R::Modality),
    Text<R>(0x0008, 0x0080, "LO", "InstitutionName", &R::InstitutionName),
    Text<R>(0x0008, 0x103E, "LO", "SeriesDescription", &R::SeriesDescription),
    Text<R>(0x0008, 0x1070, "PN", nullptr, &R::OperatorsName),
    Text<R>(0x0018, 0x0015, "CS", "BodyPartExamined", &R::BodyPartExamined),
    Text<R>(0x0018, 0x1030, "LO", "ProtocolName", &R::ProtocolName),
    Text<R>(0x0018, 0x5100, "CS", nullptr, &R::PatientPosition),
    Text<R>(0x0020, 0x000D, "UI", "StudyInstanceUID", &R::StudyInstanceUID),
    Text<R>(0x0020, 0x000E, "UI", "SeriesInstanceUID", &R::SeriesInstanceUID),
    Text<R>(0x0020, 0x0011, "IS", "SeriesNumber", &R::SeriesNumber),
    Text<R>(0x0020, 0x0052, nullptr, nullptr, &R::FrameOfReferenceUID),
    Text<R>(0x0000, 0x0000, nullptr, "Manufacturer", &R::Manufacturer),
    Text<R>(0x0000, 0x0000, nullptr, "ModelName", &R::ModelName),
};

using I = ImageInfo;
// Rows and Columns go out as return keys only, whatever the record holds.
constexpr std::array kImageFields{
    Text<I>(0x0008, 0x0008, nullptr, nullptr, &I::ImageType),
    Text<I>(0x0008, 0x0016, "UI", "SOPClassUID", &I::SOPClassUID),
    Text<I>(0x0008, 0x0018, "UI", "SOPInstanceUID", &I::SOPInstanceUID),
    Text<I>(0x0008, 0x0022, "DA", "AcquisitionDate", &I::AcquisitionDate),
    Text<I>(0x0008, 0x0023, "DA", "ContentDate", &I::ContentDate),
    Text<I>(0x0008, 0x0032, "TM", "AcquisitionTime", &I::AcquisitionTime),
    Text<I>(0x0008, 0x0033, "TM", "ContentTime", &I::ContentTime),
    Text<I>(0x0008, 0x0068, nullptr, nullptr, &I::PresentationIntentType),
    Text<I>(0x0018, 0x1210, nullptr, "ConvolutionKernel", &I::ConvolutionKernel),
    Text<I>(0x0020, 0x000D, "UI", "StudyInstanceUID", &I::StudyInstanceUID),
    Text<I>(0x0020, 0x000E, "UI", "SeriesInstanceUID", &I::SeriesInstanceUID),
    Text<I>(0x0020, 0x0012, "IS", "AcquisitionNumber", &I::AcquisitionNumber, FieldRule::IntegerColumn),
    Text<I>(0x0020, 0x0013, "IS", "ImageNumber", &I::InstanceNumber, FieldRule::IntegerColumn),
    Text<I>(0x0020, 0x0032, nullptr, nullptr, &I::ImagePositionPatient),
    Text<I>(0x0020, 0x0037, nullptr, nullptr, &I::ImageOrientationPatient),
    Text<I>(0x0020, 0x1041, nullptr, "SliceLocation", &I::SliceLocation),
    Number<I>(0x0028, 0x0002, nullptr, &I::SamplesPerPixel),
    Text<I>(0x0028, 0x0004, nullptr, nullptr, &I::PhotometricInterpretation),
    Text<I>(0x0028, 0x0008, nullptr, nullptr, &I::NumberOfFrames),
    Number<I>(0x0028, 0x0010, "US", &I::Rows),
    Number<I>(0x0028, 0x0011, "US", &I::Columns),
    Number<I>(0x0028, 0x0101, nullptr, &I::BitsStored),
};

}  // namespace

// The span points at a constant with static lifetime, so callers may keep it. Both Modality
// entries share one member, but only (0008,0061) has a column and a VR, so it is stored and sent
// once. When that element is absent or empty, the text from (0008,0060) stays.
std::span<const RecordField<StudyInfo>> RecordTable<StudyInfo>::Fields() { return kStudyFields; }
// Adding an entry with a column changes the insert as well, so the Series table must have that
// column.
std::span<const RecordField<SeriesInfo>> RecordTable<SeriesInfo>::Fields() { return kSeriesFields; }
// The only table with number entries, so only reading an image can fail on a malformed integer.
// Acquisition and instance numbers are texts in the record but go to the row as integers: "007" is
// stored as 7 and "1.5" as 0.
std::span<const RecordField<ImageInfo>> RecordTable<ImageInfo>::Fields() { return kImageFields; }

}  // namespace vrk
