/*
 * Adds a series to the study database from a DICOM data set, or confirms that the stored one
 * belongs to the same study. Insert fills the record from the data set, looks the series up by its
 * UID, then either writes a new row or compares studies. A series held by another study is refused
 * with a log line, and its row stays as it was.
 */
#include <exception>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"
#include "studydb/tables.h"

namespace vrk {

namespace {

bool AddSeriesRow(SQLdb& db, const SeriesDB& series, const std::string& seriesPath) {
  dbInsert row;
  try {
    AddColumns<SeriesInfo>(series, row);
    row.AddText("SeriesPath", seriesPath);
    if (!row.Post(db, "Series")) {
      WriteLog("ERROR, SeriesDB::Insert, " + db.errorText);
      // The statement has "?" in place of each text value, so this line shows the columns but not
      // what was bound to them.
      WriteLog("ERROR, SeriesDB::Insert, " + row.statement);
      return false;
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at SeriesDB::Insert::Post, ") + e.what());
    return false;
  }
  return true;
}

// The refusal names the study that holds the series; its patient only from the
// information level up.
void LogSeriesInOtherStudy(SQLdb& db, const SeriesDB& series, const std::string& storedStudy) {
  RowList rows;
  if (db.Query("SELECT PatientID, PatientName, StudyDate FROM Study WHERE StudyInstanceUID = ?",
               rows, {storedStudy}) != 0)
    WriteLog("ERROR, SeriesDB::Insert, " + db.errorText);
  // A failed or empty lookup leaves this blank, and the refusal is still logged.
  const std::string row = rows.empty() ? std::string() : rows.front();
  std::string line = "ERROR, SeriesDB::Insert, SeriesUID:" + LogSafe(series.SeriesInstanceUID) +
                     " is in database with different Study: " + LogSafe(storedStudy);
  if (LogLevel.load(std::memory_order_relaxed) > 0)
    line += ", " + PatientText(GetToken(1, ";", row)) + ", " + PatientText(GetToken(2, ";", row)) +
            ", " + LogSafe(GetToken(3, ";", row));
  WriteLog(line);
}

}  // namespace

bool SeriesDB::Insert(SQLdb& db, const DcmObj& dataSet, const std::string& seriesPath) {
  try {
    ReadDcmObj(dataSet);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at SeriesDB::Insert::GetInfo, ") + e.what());
    return false;
  }
  switch (dbLocate(db, "Series", "SeriesInstanceUID", SeriesInstanceUID)) {
    case Lookup::Absent: return AddSeriesRow(db, *this, seriesPath);
    case Lookup::Failed: return false;
    case Lookup::Present: break;
  }
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, SeriesDB::Insert, StudyInstanceUID is empty!");
    return false;
  }
  const std::optional<std::string> stored = GetStudyInstanceUID(db);
  if (!stored) return false;
  // The stored side has blanks for "'" and ";", so the new UID is converted before comparing:
  // "1.2;3" is stored as "1.2 3" and would otherwise look like another study.
  if (*stored == StoredText(StudyInstanceUID)) return true;
  LogSeriesInOtherStudy(db, *this, *stored);
  return false;
}

// Nullopt means the query failed; an empty text means there was no UID to look up or no matching
// row.
std::optional<std::string> SeriesDB::GetStudyInstanceUID(SQLdb& db) const {
  if (SeriesInstanceUID.empty()) {
    WriteLog("ERROR, SeriesDB::GetStudyInstanceUID, SeriesInstanceUID is empty");
    return std::string();
  }
  RowList rows;
  if (db.Query("SELECT StudyInstanceUID FROM Series WHERE SeriesInstanceUID = ?", rows,
               {StoredText(SeriesInstanceUID)}) != 0) {
    WriteLog("ERROR, SeriesDB::GetStudyInstanceUID, " + db.errorText);
    return std::nullopt;
  }
  return rows.empty() ? std::string() : GetToken(1, ";", rows.front());
}

}  // namespace vrk
