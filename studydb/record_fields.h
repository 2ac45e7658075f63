#pragma once
// One table per record: for each field of StudyInfo, SeriesInfo and ImageInfo, the tag
// it is read from and sent under, its VR in a query identifier, its column in the
// record's table and the member that holds it. Reading from a data set, building the
// identifier, the insert of a row and the reading of a row all walk these tables, so
// a field is named in one place.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/dcm_obj.h"
#include "studydb/records.h"
#include "studydb/sqldb.h"

namespace vrk {

// What a field does beyond carrying its text as it is.
enum class FieldRule : uint8_t {
  Plain,
  NoApostrophes,  // read with every "'" replaced by a blank (Patient's Name)
  IntegerColumn,  // stored as the whole decimal integer of the text, 0 when it is none
};

template <typename Record>
struct RecordField {
  uint16_t group;  // the tag; (0000,0000) for a field no data set fills
  uint16_t element;
  const char* vr;      // its VR in the level's identifier; nullptr when not sent
  const char* column;  // its column in the record's table; nullptr when it has none
  std::string Record::*text;  // the member: a text...
  uint16_t Record::*number;   // ...or a number (read as an integer, its low 16 bits kept)
  FieldRule rule;

  bool HasTag() const { return group != 0 || element != 0; }
};

// The table of each record, in ascending tag order (the fields without a tag last), its
// query level, and whether it reads an element of VR "US" as the decimal text of its
// one 16-bit value.
template <typename Record>
struct RecordTable;

template <>
struct RecordTable<StudyInfo> {
  static std::span<const RecordField<StudyInfo>> Fields();
  static constexpr const char* kLevel = "STUDY";
  static constexpr bool kReadsUSAsNumber = false;
};

template <>
struct RecordTable<SeriesInfo> {
  static std::span<const RecordField<SeriesInfo>> Fields();
  static constexpr const char* kLevel = "SERIES";
  static constexpr bool kReadsUSAsNumber = false;
};

template <>
struct RecordTable<ImageInfo> {
  static std::span<const RecordField<ImageInfo>> Fields();
  static constexpr const char* kLevel = "IMAGE";
  static constexpr bool kReadsUSAsNumber = true;
};

// Fills the fields from the data set's top-level elements that hold a value (see
// records.h); a tag met twice leaves its last value. Throws std::invalid_argument when
// a number field's text is not a decimal integer; the fields read before it stay.
template <typename Record>
void ReadFields(Record& record, const DcmObj& dataSet);

// Appends the level's identifier: every field with a VR in table order, with
// (0008,0052) and the level at its place in tag order. Empty texts are return keys;
// number fields always go out empty.
template <typename Record>
void AppendIdentifier(const Record& record, DcmObj& identifier);

// Adds every field with a column to the row (texts as texts, integer columns as
// numbers).
template <typename Record>
void AddColumns(const Record& record, dbInsert& row);

// Reads a row of a SELECT of `columns` (names joined by ", ") into the fields with
// those columns; a column that no field has is left to the caller.
template <typename Record>
void ReadRow(Record& record, std::string_view columns, const std::string& row);

}  // namespace vrk
