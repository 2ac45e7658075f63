/*
 * Records how far a study's report has come and turns signatures into user names.
 * UpdateStudyStatus writes the code into the Study row, then hands a fresh ReportsDB record to
 * DateTime, which looks for the study's Reports row inside a transaction and either adds one
 * through Insert or updates the one it finds. Both ways stamp only the time that belongs to the
 * status being set, taken from LocalMinute. GetUserName stands apart: it opens a read-only
 * connection of its own, while the status functions work on the caller's.
 */
#include "studydb/reports.h"

#include <ctime>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/log_text.h"
#include "studydb/schema.h"
#include "studydb/tables.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

// The time column of a status, or nullptr for a code without one.
const char* TimeColumn(int32_t status) {
  switch (status) {
    case kReportPreliminary: return "Preliminary";
    case kReportDictated: return "Dictated";
    case kReportTranscribed: return "Transcribed";
    case kReportFinal: return "Final";
    default: return nullptr;
  }
}

// The record's counterpart of TimeColumn: DateTime fills a row it inserts through this one and
// names the column it updates through the other. A status added to one switch needs the same case
// in the other and a column in the Reports table. The pointer refers into `record` and is valid
// only as long as the record is.
std::string* TimeField(ReportsDB& record, int32_t status) {
  switch (status) {
    case kReportPreliminary: return &record.Preliminary;
    case kReportDictated: return &record.Dictated;
    case kReportTranscribed: return &record.Transcribed;
    case kReportFinal: return &record.Final;
    default: return nullptr;
  }
}

std::string ForStudy(const std::string& studyInstanceUID) { return ", for StudyUID=" + LogSafe(studyInstanceUID); }

}  // namespace

// Twelve digits, the width of the time columns in Reports: 14:07 on 5 March 2024 gives
// "202403051407". The buffer starts out with a minute of 1970, which is what comes back when
// localtime_r can't convert the time.
std::string LocalMinute() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[16] = "197001010000";
  if (localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y%m%d%H%M", &local);
  return text;
}

std::string GetUserName(const std::string& signature) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  if (!db.isOpen) {
    WriteLog("ERROR, GetUserName, Couldn't open database");
    return signature;
  }
  RowList rows;
  if (db.Query("SELECT UserName FROM Users WHERE Signature = ?", rows, {signature}) != 0) {
    WriteLog("ERROR, GetUserName, " + db.errorText);
    return signature;
  }
  if (rows.empty()) {
    WriteLog("WARNING, GetUserName, no results, using Signature");
    return signature;
  }
  // Signature is not unique in Users, so several rows may match; the first one returned decides.
  // GetToken counts from 1, so token 1 is the only column selected.
  const std::string name = GetToken(1, ";", rows.front());
  if (name.empty()) {
    WriteLog("WARNING, GetUserName, empty UserName, using Signature");
    return signature;
  }
  return name;
}

bool UpdateStudyStatus(SQLdb& db, const std::string& studyInstanceUID, const std::string& userName,
                       int32_t status) {
  if (!db.isOpen) return false;
  const std::string value = status == kReportNone ? std::string() : std::to_string(status);
  if (db.Exec("UPDATE Study SET ReportTS = ? WHERE StudyInstanceUID = ?",
              {value, StoredText(studyInstanceUID)}) != 0) {
    WriteLog("ERROR, UpdateStudyStatus, updating ReportTS status, " + LogSafe(studyInstanceUID) + ", " +
             db.errorText);
    return false;
  }
  // Only the UID is filled in. DateTime takes the user and status as arguments, and time fields
  // left empty stand for statuses not reached if a row has to be inserted.
  ReportsDB record;
  record.StudyInstanceUID = studyInstanceUID;
  if (!record.DateTime(db, userName, status)) {
    WriteLog("ERROR, UpdateStudyStatus, updating Report Table, " + LogSafe(studyInstanceUID) + ", " +
             db.errorText);
    return false;
  }
  WriteLog("INFO, UpdateStudyStatus, Updated Study=" + LogSafe(studyInstanceUID) +
           ", User=" + LogSafe(userName) + ", status=" + std::to_string(status));
  return true;
}

bool ReportsDB::DateTime(SQLdb& db, const std::string& userName, int32_t status) {
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, ReportsDB:DateTime, Study Instance UID is empty");
    return false;
  }
  // The look-up and the write are one step, so that two first statuses of one study
  // arriving at once both land: the second as an update of the row the first made.
  ScopedTransaction transaction(db);
  if (!transaction.active()) {
    WriteLog("ERROR, ReportsDB:DateTime, " + db.errorText + ForStudy(StudyInstanceUID));
    return false;
  }
  // A return from inside this switch skips Commit, and the transaction is then rolled back when it
  // goes out of scope.
  switch (dbLocate(db, "Reports", "StudyInstanceUID", StudyInstanceUID)) {
    case Lookup::Failed:
      return false;
    case Lookup::Absent:
      // A code without a time field, such as kReportNone, still gets its row, with no time
      // stamped. Insert looks the study up once more, and within this transaction the answer is
      // still Absent.
      if (std::string* time = TimeField(*this, status)) *time = LocalMinute();
      UserName = userName;
      Status = status;
      if (!Insert(db)) return false;
      break;
    case Lookup::Present: {
      const char* column = TimeColumn(status);
      // The column name is joined into the SQL text below, which a null pointer must never reach.
      if (column == nullptr) {
        WriteLog("ERROR, ReportsDB:DateTime, unknown status=" + std::to_string(status) + ForStudy(StudyInstanceUID));
        return false;
      }
      // A column name can't be bound as a parameter, so it comes from the fixed names in
      // TimeColumn. Status 2 sets Dictated and leaves an earlier Preliminary time as it was;
      // setting 2 again overwrites the Dictated time.
      const std::string sql = std::string("UPDATE Reports SET Status = ?, UserName = ?, ") + column +
                              " = ? WHERE StudyInstanceUID = ?";
      if (db.Exec(sql, {std::to_string(status), StoredText(userName), LocalMinute(),
                        StoredText(StudyInstanceUID)}) != 0) {
        WriteLog("ERROR, ReportsDB:DateTime, " + db.errorText + ForStudy(StudyInstanceUID));
        return false;
      }
      break;
    }
  }
  if (transaction.Commit()) return true;
  WriteLog("ERROR, ReportsDB:DateTime, " + db.errorText + ForStudy(StudyInstanceUID));
  return false;
}

// Adds a row but never changes one: a study that already has a row is refused, which is why
// DateTime does its own update. The UID is the table's primary key, and looking it up first gives
// a duplicate its own warning instead of a failed statement.
bool ReportsDB::Insert(SQLdb& db) {
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, ReportDB:Insert, Study Instance UID is empty");
    return false;
  }
  switch (dbLocate(db, "Reports", "StudyInstanceUID", StudyInstanceUID)) {
    case Lookup::Failed:
      return false;
    case Lookup::Present:
      WriteLog("WARNING, ReportsDB::Insert, StudyInstanceUID already exists, " + LogSafe(StudyInstanceUID));
      return false;
    case Lookup::Absent:
      break;
  }
  // These names must match the columns of the Reports table in schema.h.
  dbInsert row;
  row.AddText("StudyInstanceUID", StudyInstanceUID);
  row.AddText("UserName", UserName);
  row.AddNumber("Status", Status);
  row.AddText("Preliminary", Preliminary);
  row.AddText("Dictated", Dictated);
  row.AddText("Transcribed", Transcribed);
  row.AddText("Final", Final);
  if (row.Post(db, "Reports")) return true;
  WriteLog("ERROR, ReportsDB::Insert, " + db.errorText);
  WriteLog("ERROR, ReportsDB::Insert, " + row.statement);
  return false;
}

}  // namespace vrk
