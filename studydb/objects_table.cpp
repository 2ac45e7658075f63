#include <exception>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"
#include "studydb/tables.h"

namespace vrk {

namespace {

bool AddObjectRow(SQLdb& db, const ObjectsDB& object) {
  dbInsert row;
  try {
    AddColumns<ImageInfo>(object, row);
    row.AddText("ReceivedDate", LocalDate());
    row.AddText("KeyObject", "N");
    if (!row.Post(db, "Objects")) {
      WriteLog("ERROR, ObjectsDB::Insert, " + db.errorText);
      WriteLog("ERROR, ObjectsDB::Insert, " + row.statement);
      return false;
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at ObjectsDB::Insert::Post, ") + e.what());
    return false;
  }
  return true;
}

// The series under which the object is stored: nothing when the look-up failed.
std::optional<std::string> StoredSeries(SQLdb& db, const std::string& sopInstanceUID) {
  RowList rows;
  if (db.Query("SELECT SeriesInstanceUID FROM Objects WHERE SOPInstanceUID = ?", rows,
               {StoredText(sopInstanceUID)}) != 0) {
    WriteLog("ERROR, ObjectsDB::Insert, " + db.errorText);
    return std::nullopt;
  }
  return rows.empty() ? std::string() : GetToken(1, ";", rows.front());
}

}  // namespace

bool ObjectsDB::Insert(SQLdb& db, const DcmObj& dataSet) {
  try {
    ReadDcmObj(dataSet);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at ObjectsDB::Insert::GetInfo, ") + e.what());
    return false;
  }
  switch (dbLocate(db, "Objects", "SOPInstanceUID", SOPInstanceUID)) {
    case Lookup::Absent: return AddObjectRow(db, *this);
    case Lookup::Failed: return false;
    case Lookup::Present: break;
  }
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, ObjectsDB::Insert, StudyInstanceUID is empty!");
    return false;
  }
  const std::optional<std::string> stored = GetStudyInstanceUID(db);
  if (!stored) return false;
  if (*stored != StoredText(StudyInstanceUID)) {
    WriteLog("ERROR, ObjectsDB::Insert, SOP:" + LogSafe(SOPInstanceUID) +
             " is in database with different StudyInstanceUID: " + LogSafe(*stored));
    return false;
  }
  // The same object under another series is refused too, and the stored one stays
  // where it is: a SOP Instance UID that a sender reuses for another image must never
  // make an image already stored (and perhaps already read) disappear. The sender is
  // told; what to keep is for a person to decide.
  const std::optional<std::string> series = StoredSeries(db, SOPInstanceUID);
  if (!series) return false;
  if (*series != StoredText(SeriesInstanceUID)) {
    WriteLog("ERROR, ObjectsDB::Insert, SOP:" + LogSafe(SOPInstanceUID) +
             " is in database with different SeriesInstanceUID: " + LogSafe(*series) + ", not " +
             LogSafe(SeriesInstanceUID));
    return false;
  }
  return true;
}

std::optional<std::string> ObjectsDB::GetStudyInstanceUID(SQLdb& db) const {
  if (SOPInstanceUID.empty()) {
    WriteLog("ERROR, ObjectsDB::GetStudyInstanceUID, SOPInstanceUID is empty");
    return std::string();
  }
  RowList rows;
  if (db.Query("SELECT StudyInstanceUID FROM Objects WHERE SOPInstanceUID = ?", rows,
               {StoredText(SOPInstanceUID)}) != 0) {
    WriteLog("ERROR, ObjectsDB::GetStudyInstanceUID, " + db.errorText);
    return std::nullopt;
  }
  return rows.empty() ? std::string() : GetToken(1, ";", rows.front());
}

}  // namespace vrk
