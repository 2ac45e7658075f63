/*
 * Turns the directory records into flat lists of patients, studies, series and images.
 * ReadDicomdirPatients comes first, since it reads the meta group and finds the root offset; each
 * entry then keeps the offset of its lower level, which the caller passes to the function for that
 * level. ReadRecord reads one record into a DirectoryRecord, and the callbacks given to WalkLevel
 * pick their keys from it. The reader's file position, visited offsets and problems list are
 * shared by all levels.
 */
#include "discviewer/dicomdir_records.h"

#include <algorithm>
#include <cstring>

#include "core/nesting.h"

namespace vrk {

namespace {

// Puts group and element into one number for comparing and as the map's key: (0004,1430) becomes
// 0x00041430.
constexpr uint32_t Tag(uint16_t group, uint16_t element) {
  return uint32_t{group} << 16 | element;
}

// The keys that some level reads, as text.
constexpr uint32_t kTextKeys[] = {
    Tag(0x0004, 0x1430), Tag(0x0004, 0x1500), Tag(0x0004, 0x1510), Tag(0x0004, 0x1511),
    Tag(0x0008, 0x0020), Tag(0x0008, 0x0030), Tag(0x0008, 0x0050), Tag(0x0008, 0x0060),
    Tag(0x0008, 0x1030), Tag(0x0008, 0x103E), Tag(0x0010, 0x0010), Tag(0x0010, 0x0020),
    Tag(0x0020, 0x000D), Tag(0x0020, 0x000E), Tag(0x0020, 0x0010), Tag(0x0020, 0x0011),
    Tag(0x0020, 0x0013)};

// Keys are short texts; a value longer than this is no key of a valid record.
constexpr uint32_t kMaxKeyLength = 1024;

bool IsTextKey(uint32_t tag) {
  return std::find(std::begin(kTextKeys), std::end(kTextKeys), tag) != std::end(kTextKeys);
}

std::string Decimal(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// A missing key gives a reference to one static empty string, so callers need no test for
// presence. A reference to a found value lives only as long as the record.
const std::string& DirectoryRecord::Value(uint16_t group, uint16_t element) const {
  static const std::string kEmpty;
  auto found = values.find(Tag(group, element));
  return found == values.end() ? kEmpty : found->second;
}

// An undefined length is no byte count, so such a value has to be walked to its delimiter.
bool DicomdirReader::SkipValue(const DicomdirElement& header) {
  return header.UndefinedLength() ? SkipNested(header) : file.Skip(header.length);
}

bool DicomdirReader::SkipNested(const DicomdirElement& opener) {
  // Walks to the delimiter that closes the undefined-length element just read, under
  // the nesting rule every reader follows; deeper nesting is taken for a hostile file.
  Nesting nesting;
  // The opener is the first step, so the depth includes it and returns to 0 only when its own
  // delimiter has been read.
  nesting.Step(opener.group, opener.element, opener.vr, opener.length);
  // Each turn consumes at least one header, so a missing delimiter ends in a failed read at the
  // end of the file, not in an endless loop.
  while (nesting.Depth() > 0) {
    DicomdirElement header;
    if (!file.ReadDicomdirElementHeader(header)) return false;
    const NestingStep step = nesting.Step(header.group, header.element, header.vr, header.length);
    if (nesting.TooDeep()) return false;
    // Openers are not skipped, as their contents are walked by the next turns; a closing delimiter
    // has no value to pass over.
    if (!step.opens && !step.closes && !file.Skip(header.length)) return false;
  }
  return true;
}

// Collects the links, the type and the text keys of one record. With a defined length it stops at
// `end`; with an undefined one `end` is ignored and only the item delimiter finishes it.
bool DicomdirReader::ReadRecordElements(DirectoryRecord& record, uint64_t end, bool undefinedLength) {
  while (undefinedLength || file.Position() < end) {
    DicomdirElement header;
    if (!file.ReadDicomdirElementHeader(header)) return false;
    if (header.group == 0xFFFE) {
      // The delimiter is the proper end of a record of undefined length, but an error in one whose
      // length is given.
      if (header.Is(0xFFFE, 0xE00D)) return undefinedLength;
      return false;  // an item or a sequence delimiter cannot stand among a record's elements
    }
    if (header.UndefinedLength()) {
      if (!SkipNested(header)) return false;
      continue;
    }
    const uint32_t tag = Tag(header.group, header.element);
    // These two elements are binary offsets, not text: the next record on the same level and the
    // first one below. Bytes beyond the first four are skipped, so that the position lands on the
    // next element.
    if (tag == Tag(0x0004, 0x1400) || tag == Tag(0x0004, 0x1420)) {
      uint32_t value = 0;
      if (header.length < 4 || !file.ReadDicomdirU32(value) || !file.Skip(header.length - 4)) return false;
      (tag == Tag(0x0004, 0x1400) ? record.next : record.lower) = value;
    } else if (IsTextKey(tag) && header.length <= kMaxKeyLength) {
      // A text key longer than kMaxKeyLength does not get here: it is skipped below, and Value
      // then returns "" for it.
      std::string text;
      if (!file.ReadDicomdirText(header.length, text)) return false;
      if (tag == Tag(0x0004, 0x1430)) {
        record.type = text;
      } else {
        record.values[tag] = text;
      }
    } else if (!file.Skip(header.length)) {
      return false;
    }
    // An element may not reach over the record's end: with end 500, a value that leaves the
    // position at 508 makes the record malformed, while exactly 500 finishes it.
    if (!undefinedLength && file.Position() > end) return false;
  }
  return true;
}

// Reads the record at `offset`, counted from the start of the file. False means the record is not
// to be used, with the reason added to the problems; the fields read before a failure may still be
// filled.
bool DicomdirReader::ReadRecord(uint32_t offset, DirectoryRecord& record) {
  record = DirectoryRecord{};
  record.offset = offset;
  // Noted before anything is read, so an offset is tried once per reader, even a bad one. This
  // stops records that link back to themselves or to a higher level.
  if (!visited_.insert(offset).second) {
    problems.push_back("directory record at " + Decimal(offset) + " is reached twice (a loop)");
    return false;
  }
  DicomdirElement item;
  // The first 132 bytes are the preamble and the prefix, where no record can stand.
  if (offset < 132 || !file.Seek(offset) || !file.ReadDicomdirElementHeader(item)) {
    problems.push_back("directory record offset " + Decimal(offset) + " lies outside the file");
    return false;
  }
  if (!item.Is(0xFFFE, 0xE000)) {
    problems.push_back("no directory record at " + Decimal(offset));
    return false;
  }
  const bool undefinedLength = item.UndefinedLength();
  // Added in 64 bits, so a length near the 32-bit limit cannot wrap to a small end.
  uint64_t end = undefinedLength ? 0 : item.valueOffset + item.length;
  if (!undefinedLength && end > file.Size()) {
    // Its elements are read up to the end of the file: a record whose length was not
    // mended when elements were taken out of it is complete all the same.
    problems.push_back("directory record at " + Decimal(offset) + " runs past the end of the file");
    end = file.Size();
  }
  if (!ReadRecordElements(record, end, undefinedLength)) {
    problems.push_back("directory record at " + Decimal(offset) + " is malformed or cut short");
    return false;
  }
  return true;
}

// False only when the file has no prefix or its meta group cannot be read. Later trouble returns
// true with a problem noted and the patients left as they were, so the caller does not take the
// file for something other than DICOM.
bool ReadDicomdirPatients(TPatient& patients, DicomdirReader& reader) {
  DicomdirFile& file = reader.file;
  if (!file.HasPrefix()) return false;
  if (!file.ReadMetaGroup()) {
    reader.problems.push_back("the file meta group cannot be read");
    return false;
  }
  uint32_t root = 0;
  // Steps over the elements ahead of (0004,1200), whose value is the offset of the root level's
  // first record.
  for (;;) {
    DicomdirElement header;
    if (!file.ReadDicomdirElementHeader(header)) {
      reader.problems.push_back("no offset of the first directory record");
      return true;
    }
    if (header.Is(0x0004, 0x1200)) {
      if (header.length < 4 || !file.ReadDicomdirU32(root)) {
        reader.problems.push_back("no offset of the first directory record");
        return true;
      }
      break;
    }
    if (!reader.SkipValue(header)) {
      reader.problems.push_back("the directory's header elements cannot be read");
      return true;
    }
  }
  reader.WalkLevel(root, [&patients](const DirectoryRecord& record) {
    // Other record types can stand at the root level beside patients; they are passed over.
    if (DicomdirTypeDiffers("PATIENT", record.type)) return;
    PatStruct patient;
    patient.PatientName = record.Value(0x0010, 0x0010);
    patient.PatientID = record.Value(0x0010, 0x0020);
    patient.offset = record.offset;
    patient.lowerOffset = record.lower;
    patients.push_back(std::move(patient));
  });
  return true;
}

void ReadDicomdirStudies(TDirStudy& studies, DicomdirReader& reader, uint32_t offset,
                         const std::string& patientName, const std::string& patientID) {
  // The type is not tested here, unlike for patients and series: a record handed over at this
  // level becomes a study. New entries are appended, so the list can gather several patients.
  reader.WalkLevel(offset, [&](const DirectoryRecord& record) {
    StudyStruct study;
    study.PatientName = patientName;
    study.PatientID = patientID;
    study.StudyDate = record.Value(0x0008, 0x0020);
    study.StudyTime = record.Value(0x0008, 0x0030);
    study.AccessionNumber = record.Value(0x0008, 0x0050);
    study.StudyDescription = record.Value(0x0008, 0x1030);
    study.StudyInstanceUID = record.Value(0x0020, 0x000D);
    study.StudyID = record.Value(0x0020, 0x0010);
    study.offset = record.offset;
    study.lowerOffset = record.lower;
    studies.push_back(std::move(study));
  });
}

void ReadDicomdirSeries(TDirSeries& series, DicomdirReader& reader, uint32_t offset) {
  reader.WalkLevel(offset, [&series](const DirectoryRecord& record) {
    if (DicomdirTypeDiffers("SERIES", record.type)) return;
    SeriesStruct entry;
    // A missing or unreadable number becomes 0, and the entry is kept.
    entry.SeriesNumber = DicomdirIntOf(record.Value(0x0020, 0x0011));
    entry.Modality = record.Value(0x0008, 0x0060);
    entry.SeriesDescription = record.Value(0x0008, 0x103E);
    entry.SeriesInstanceUID = record.Value(0x0020, 0x000E);
    entry.offset = record.offset;
    entry.lowerOffset = record.lower;
    series.push_back(std::move(entry));
  });
}

void ReadDicomdirImages(TDirImages& images, DicomdirReader& reader, uint32_t offset) {
  reader.WalkLevel(offset, [&images](const DirectoryRecord& record) {
    const std::string& fileID = record.Value(0x0004, 0x1500);
    // A file name, not the record's type, makes an image, so whatever names a file below the
    // series is listed.
    if (fileID.empty()) return;
    ImageStruct image;
    image.InstanceNumber = DicomdirIntOf(record.Value(0x0020, 0x0013));
    image.ReferencedFileID = fileID;
    image.ReferencedSOPClassUID = record.Value(0x0004, 0x1510);
    image.ReferencedSOPInstanceUID = record.Value(0x0004, 0x1511);
    image.offset = record.offset;
    images.push_back(std::move(image));
  });
}

// Trailing blanks are ignored because values are padded to an even length: "PATIENT" has 7 letters
// and is stored as "PATIENT ". Case counts, and an empty type differs from every word used here.
bool DicomdirTypeDiffers(std::string_view word, const std::string& storedType) {
  std::string_view type = storedType;
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return type != word;
}

int CompareSeriesStructs(const SeriesStruct& a, const SeriesStruct& b) {
  // Gives -1, 0 or 1 without subtracting the numbers, which could overflow at the ends of the
  // range: 3 against 7 is 0 - 1 = -1.
  return (a.SeriesNumber > b.SeriesNumber) - (a.SeriesNumber < b.SeriesNumber);
}

int CompareImageStructs(const ImageStruct& a, const ImageStruct& b) {
  if (a.InstanceNumber != b.InstanceNumber) return a.InstanceNumber < b.InstanceNumber ? -1 : 1;
  // Equal instance numbers, such as the 0 of records without one, fall back on the File ID, so the
  // order does not depend on the directory's.
  const int order = a.ReferencedFileID.compare(b.ReferencedFileID);
  return (order > 0) - (order < 0);
}

}  // namespace vrk
