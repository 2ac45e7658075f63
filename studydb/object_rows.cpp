/*
 * Looks up rows of the Objects and Series tables with bound parameters and unpacks each
 * ";"-separated row into a record. One column list serves both as the SELECT's columns and as the
 * key for ReadRow, so positions agree. The object look-ups keep a failed query apart from a
 * missing row, while the series and study readers report failure as false. Output is touched only
 * after a query has succeeded.
 */
#include "studydb/object_rows.h"

#include "core/text_helpers.h"
#include "studydb/record_fields.h"

namespace vrk {

namespace {

constexpr const char* kObjectColumns = "SOPInstanceUID, SOPClassUID, SeriesInstanceUID, StudyInstanceUID";
constexpr const char* kNumberAndTime = "SeriesNumber, SeriesTime";

// `where` is pasted into the statement, so it must be fixed text, with values passed in `params`
// in the order of the "?" marks.
Lookup ReadOneObject(SQLdb& db, const std::string& where, const SqlParams& params, ImageInfo& object) {
  RowList rows;
  if (db.Query(std::string("SELECT ") + kObjectColumns + " FROM Objects WHERE " + where, rows, params) != 0)
    return Lookup::Failed;
  if (rows.empty()) return Lookup::Absent;
  ReadRow(object, kObjectColumns, rows.front());
  return Lookup::Present;
}

}  // namespace

Lookup ReadObjectRow(SQLdb& db, const std::string& sopInstanceUID, ImageInfo& object) {
  return ReadOneObject(db, "SOPInstanceUID = ?", {StoredText(sopInstanceUID)}, object);
}

// Absent also covers an object stored under another series or study, so it does not mean that the
// UID is free.
Lookup ReadObjectRowIn(SQLdb& db, const std::string& sopInstanceUID, const std::string& seriesInstanceUID,
                       const std::string& studyInstanceUID, ImageInfo& object) {
  return ReadOneObject(db, "SOPInstanceUID = ? AND SeriesInstanceUID = ? AND StudyInstanceUID = ?",
                       {sopInstanceUID, seriesInstanceUID, studyInstanceUID}, object);
}

bool ReadSeriesNumberAndTime(SQLdb& db, const std::string& seriesInstanceUID, SeriesInfo& series) {
  RowList rows;
  if (db.Query(std::string("SELECT ") + kNumberAndTime + " FROM Series WHERE SeriesInstanceUID = ?", rows,
               {StoredText(seriesInstanceUID)}) != 0 ||
      rows.empty())
    return false;
  ReadRow(series, kNumberAndTime, rows.front());
  return true;
}

bool ReadSeriesNumberedFrom(SQLdb& db, const std::string& studyInstanceUID, int32_t lowest,
                            std::vector<SeriesInfo>& series) {
  RowList rows;
  // SeriesNumber is inserted as text; without the CAST, "10" would sort below "9". A number that
  // does not start with digits casts to 0.
  if (db.Query(std::string("SELECT ") + kNumberAndTime +
                   " FROM Series WHERE StudyInstanceUID = ? AND CAST(SeriesNumber AS INTEGER) >= ?",
               rows, {StoredText(studyInstanceUID), std::to_string(lowest)}) != 0)
    return false;
  for (const std::string& row : rows) ReadRow(series.emplace_back(), kNumberAndTime, row);
  return true;
}

bool ReadStudyObjectNames(SQLdb& db, const std::string& studyInstanceUID, std::vector<StoredObjectName>& objects) {
  RowList rows;
  // The study is matched on the Series row, and a series without objects yields nothing.
  if (db.Query("SELECT s.SeriesPath, o.SOPInstanceUID FROM Series s JOIN Objects o ON o.SeriesInstanceUID = "
               "s.SeriesInstanceUID WHERE s.StudyInstanceUID = ? ORDER BY CAST(s.SeriesNumber AS INTEGER), "
               "s.SeriesInstanceUID, CAST(o.ImageNumber AS INTEGER)",
               rows, {studyInstanceUID}) != 0)
    return false;
  for (const std::string& row : rows) objects.push_back({GetToken(1, ";", row), GetToken(2, ";", row)});
  return true;
}

}  // namespace vrk
