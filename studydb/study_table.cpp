/*
 * Files an incoming data set under its study in table Study. The insert first reads the data set
 * into the record itself, so the look-up and both helpers work on the fields just read. An absent
 * study gets a full row, a present one has at most its modality list extended, and a failed
 * look-up writes nothing. Exceptions from reading the data set or adding the row are logged and
 * become false.
 */
#include <exception>

#include "core/log_writer.h"
#include "core/scp_setup.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"
#include "studydb/tables.h"

namespace vrk {

namespace {

bool AddStudyRow(SQLdb& db, const StudyDB& study, const std::string& origin) {
  dbInsert row;
  try {
    AddColumns<StudyInfo>(study, row);
    // Where the study came from and under which image folder; the report status
    // starts empty.
    row.AddText("StationName", origin);
    // Stores a key computed from the configured image folder, not the folder's text.
    row.AddText("StudyPath", CRC32Key(CurrentScpSetup().Imagebox));
    row.AddText("ReportTS", "");
    if (!row.Post(db, "Study")) {
      WriteLog("ERROR, StudyDB::Insert, " + db.errorText);
      WriteLog("ERROR, StudyDB::Insert, " + row.statement);
      return false;
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at StudyDB::Insert::Post, ") + e.what());
    return false;
  }
  if (LogLevel.load(std::memory_order_relaxed) > 0)
    WriteLog("INFO, StudyDB::Insert, " + PatientText(study.PatientName) + ", " +
             PatientText(study.PatientID) + ", " + LogSafe(study.StudyDate) + ", " +
             LogSafe(study.StudyDescription));
  return true;
}

// A stored study keeps every column of its first object; only the list of its
// modalities grows.
bool AddModality(SQLdb& db, const StudyDB& study) {
  if (study.Modality.empty()) return true;
  const std::string uid = StoredText(study.StudyInstanceUID);
  RowList rows;
  if (db.Query("SELECT StudyModality FROM Study WHERE StudyInstanceUID = ?", rows, {uid}) != 0) {
    WriteLog("ERROR, StudyDB::Insert, " + db.errorText);
    return false;
  }
  // The row can be gone since the look-up; there is then nothing to extend, and that counts as
  // success.
  if (rows.empty()) return true;
  const std::string stored = GetToken(1, ";", rows.front());
  const std::string updated = ModalityListWith(stored, StoredText(study.Modality));
  // A stored "CT" with an incoming "SR" becomes "CT-SR"; a further "SR" leaves the list equal, and
  // no write is made.
  if (updated == stored) return true;
  if (db.Exec("UPDATE Study SET StudyModality = ? WHERE StudyInstanceUID = ?", {updated, uid}) != 0) {
    WriteLog("ERROR, StudyDB::Insert, updating Modality, " + db.errorText);
    return false;
  }
  return true;
}

}  // namespace

bool StudyDB::Insert(SQLdb& db, const DcmObj& dataSet, const std::string& origin) {
  try {
    ReadDcmObj(dataSet);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at StudyDB::Insert::GetInfo, ") + e.what());
    return false;
  }
  switch (dbLocate(db, "Study", "StudyInstanceUID", StudyInstanceUID)) {
    case Lookup::Absent: return AddStudyRow(db, *this, origin);
    case Lookup::Present: return AddModality(db, *this);
    case Lookup::Failed: break;
  }
  return false;
}

}  // namespace vrk
