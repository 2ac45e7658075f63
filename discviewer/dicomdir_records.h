#pragma once
// The directory records of a DICOMDIR: PATIENT, STUDY, SERIES and the records below a
// series, found by their record offsets and walked level by level. Each record is read
// within its own item (its defined length or its item delimiter), so a missing element
// never makes the reader take the next record's elements for its own; offsets that
// point outside the file or back to a record already read end the walk of their level
// with a problem noted, and the records completed so far stay.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "discviewer/dicomdir_file.h"

namespace vrk {

// Texts are the values' bytes as stored, cut at the first zero byte (trailing blanks
// kept); a field whose element the record lacks stays empty, or 0.
struct PatStruct {
  std::string PatientName, PatientID;
  uint32_t offset = 0, lowerOffset = 0;
};

struct StudyStruct {
  std::string PatientName, PatientID;  // of the study's PATIENT record
  std::string StudyDate, StudyTime, AccessionNumber, StudyDescription, StudyInstanceUID, StudyID;
  uint32_t offset = 0, lowerOffset = 0;
};

struct SeriesStruct {
  int32_t SeriesNumber = 0;
  std::string Modality, SeriesDescription, SeriesInstanceUID;
  uint32_t offset = 0, lowerOffset = 0;
};

struct ImageStruct {
  int32_t InstanceNumber = 0;
  std::string ReferencedFileID, ReferencedSOPClassUID, ReferencedSOPInstanceUID;
  uint32_t offset = 0;
};

using TPatient = std::vector<PatStruct>;
using TDirStudy = std::vector<StudyStruct>;
using TDirSeries = std::vector<SeriesStruct>;
using TDirImages = std::vector<ImageStruct>;

// One directory record: its links, its type as stored and the values of the keys that
// the levels read (top-level elements of the record only).
struct DirectoryRecord {
  uint32_t offset = 0;
  uint32_t next = 0;   // (0004,1400); 0 ends its level
  uint32_t lower = 0;  // (0004,1420); 0: no lower level
  std::string type;    // (0004,1430), with its padding blank
  std::map<uint32_t, std::string> values;  // by tag, group << 16 | element

  const std::string& Value(uint16_t group, uint16_t element) const;
};

// The open DICOMDIR with what a load has seen: the records already read (a second
// visit is a loop) and the problems met, in the order met.
class DicomdirReader {
 public:
  DicomdirFile file;
  std::vector<std::string> problems;

  // Reads the record at an offset. False (and a problem noted) when the offset lies
  // outside the file or was read before, or the record is not an item or is cut short.
  bool ReadRecord(uint32_t offset, DirectoryRecord& record);
  // Moves past an element's value; one of undefined length up to its delimiter.
  bool SkipValue(const DicomdirElement& header);
  // Follows the chain of one level from its first record; each record read whole is
  // handed to `take` in chain order.
  template <typename Take>
  void WalkLevel(uint32_t first, Take take) {
    for (uint32_t offset = first; offset != 0;) {
      DirectoryRecord record;
      if (!ReadRecord(offset, record)) return;
      take(record);
      offset = record.next;
    }
  }

 private:
  bool SkipNested(const DicomdirElement& opener);
  bool ReadRecordElements(DirectoryRecord& record, uint64_t end, bool undefinedLength);
  std::set<uint32_t> visited_;
};

// Checks the prefix and the meta group, finds the root offset (0004,1200) and reads the
// PATIENT records of the root; other root records are passed over. False when the
// file is not a DICOM file (no "DICM" at byte 128) or its meta group cannot be read.
bool ReadDicomdirPatients(TPatient& patients, DicomdirReader& reader);
// Every record below a patient counts as a study.
void ReadDicomdirStudies(TDirStudy& studies, DicomdirReader& reader, uint32_t offset,
                         const std::string& patientName, const std::string& patientID);
// SERIES records; others are passed over.
void ReadDicomdirSeries(TDirSeries& series, DicomdirReader& reader, uint32_t offset);
// Every record below a series that references a file (images, reports, documents,
// presentation states); a record without a Referenced File ID names nothing to show.
void ReadDicomdirImages(TDirImages& images, DicomdirReader& reader, uint32_t offset);

// False when the stored type is the word, the blanks that pad it to even length
// ignored; true otherwise.
bool DicomdirTypeDiffers(std::string_view word, const std::string& storedType);

// Series number of a minus that of b.
int CompareSeriesStructs(const SeriesStruct& a, const SeriesStruct& b);
// Instance number of a minus that of b; equal numbers by the File IDs as unsigned
// bytes, a prefix first.
int CompareImageStructs(const ImageStruct& a, const ImageStruct& b);

}  // namespace vrk
