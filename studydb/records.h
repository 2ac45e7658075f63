#pragma once
// The texts of one study with its patient, one series and one image, carried between
// a data set, the study database's rows and the identifiers of Study Root queries.
// Readers take top-level elements only (nothing inside a sequence or item of undefined
// length) and never clear a field: an element that is absent or empty leaves it as it
// was. Which tag, VR and column each field has is written once, in record_fields.h.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "studydb/top_level.h"

namespace vrk {

struct StudyInfo {
  std::string StudyInstanceUID;
  std::string StudyDate;
  std::string StudyTime;
  std::string StudyID;
  std::string StudyDescription;
  std::string AccessionNumber;
  std::string InstitutionName;
  std::string ReferringPhysicianName;
  std::string Modality;  // (0008,0060), overridden by a later (0008,0061)
  std::string OperatorsName;
  std::string PatientID;
  std::string PatientName;  // every "'" replaced by a blank
  std::string PatientBirthDate;
  std::string PatientSex;
  std::string PatientAge;
  std::string PatientWeight;
  std::string PatientComments;

  void ReadDcmObj(const DcmObj& dataSet);
  // Appends the 14 elements of a "STUDY" level identifier, in tag order.
  void BuildIdentifier(DcmObj& identifier) const;
};

struct SeriesInfo {
  std::string SeriesInstanceUID;
  std::string SeriesNumber;
  std::string SeriesDate;
  std::string SeriesTime;
  std::string SeriesDescription;
  std::string Modality;
  std::string PatientPosition;
  std::string Manufacturer;  // never read from a data set
  std::string InstitutionName;
  std::string OperatorsName;
  std::string ModelName;  // never read from a data set
  std::string BodyPartExamined;
  std::string ProtocolName;
  std::string FrameOfReferenceUID;
  std::string StudyInstanceUID;

  void ReadDcmObj(const DcmObj& dataSet);
  // Appends the 13 elements of a "SERIES" level identifier, in tag order.
  void BuildIdentifier(DcmObj& identifier) const;
};

struct ImageInfo {
  std::string SOPInstanceUID;
  std::string SOPClassUID;
  std::string InstanceNumber;
  std::string ContentDate;
  std::string ContentTime;
  std::string NumberOfFrames;
  std::string AcquisitionDate;
  std::string AcquisitionTime;
  std::string AcquisitionNumber;
  std::string SliceLocation;
  uint16_t SamplesPerPixel = 0;
  std::string PhotometricInterpretation;
  uint16_t Rows = 0;
  uint16_t Columns = 0;
  uint16_t BitsStored = 0;
  std::string ImageType;
  std::string PresentationIntentType;
  std::string ImageOrientationPatient;
  std::string ImagePositionPatient;
  std::string SeriesInstanceUID;
  std::string StudyInstanceUID;
  std::string ConvolutionKernel;

  // Throws std::invalid_argument when Samples per Pixel, Rows, Columns or Bits Stored
  // is held as a text that is not a decimal integer; the fields read before stay.
  void ReadDcmObj(const DcmObj& dataSet);
  // Appends the 13 elements of an "IMAGE" level identifier, in tag order.
  void BuildIdentifier(DcmObj& identifier) const;
};

// Calls `take` with each element of the data set's top level that holds a value, in
// list order: elements inside a sequence or an item of undefined length are skipped,
// at any depth (see top_level.h).
template <typename Take>
void ForEachTopLevelValue(const DcmObj& dataSet, Take&& take) {
  ForEachTopLevelElement(dataSet, [&take](const DcmTag& tag) {
    if (tag.HasValue()) take(tag);
  });
}

}  // namespace vrk
