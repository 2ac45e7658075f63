// The deletion of one study with all its series (the main window's delete and the
// retention sweep).
#include <mutex>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/database_lock.h"
#include "studydb/deletion_steps.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/record_fields.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

constexpr const char* kRoutingDatabase = "zelvanirouter";
constexpr const char* kFolderError = "ERROR, StudyDB::Delete, deleting folder: ";

// The routing rows of a deleted study go too; a routing database that is missing or
// fails is logged and changes nothing else.
void DeleteRoutingRows(const std::string& studyInstanceUID) {
  SQLdb routing(kRoutingDatabase, kOpenReadWrite, false);
  if (!routing.isOpen) {
    WriteLog("ERROR, can't open zelvanirouter database");
    return;
  }
  if (routing.Exec("DELETE FROM Routing WHERE StudyInstanceUID = ?", {StoredText(studyInstanceUID)}) == 0)
    WriteLog("INFO, Deleted entries for: " + LogSafe(studyInstanceUID) + " from routing");
  else
    WriteLog("ERROR, Delete failed for zelvanirouter database, " + routing.errorText +
             ", for StudyInstanceUID: " + LogSafe(studyInstanceUID));
}

// Works inside the caller's open transaction: on false both callers return without committing, so
// the rollback brings the row back.
bool DeleteStudyRow(SQLdb& db, const std::string& studyInstanceUID) {
  if (db.Exec("DELETE FROM Study WHERE StudyInstanceUID = ?", {StoredText(studyInstanceUID)}) == 0)
    return true;
  WriteLog("ERROR, StudyDB::Delete, " + db.errorText);
  return false;
}

bool Commit(ScopedTransaction& transaction, SQLdb& db) {
  if (transaction.Commit()) return true;
  WriteLog("ERROR, StudyDB::Delete, " + db.errorText);
  return false;
}

// Finishes the transaction that Delete opened, under the lock Delete holds. The routing rows sit
// in a database of their own, outside this transaction, so they go after the commit: a failed
// commit leaves them in place, and a routing failure cannot undo the deletion.
bool DeleteStudyWithoutSeries(SQLdb& db, ScopedTransaction& transaction, const std::string& uid) {
  WriteLog("WARNING, StudyDB::Delete, no series for deleting for " + LogSafe(uid));
  if (!DeleteStudyRow(db, uid) || !Commit(transaction, db)) return false;
  WriteLog("INFO, StudyDB::Delete, Study deleted: " + LogSafe(uid));
  DeleteRoutingRows(uid);
  return true;
}

}  // namespace

// Rows go inside one transaction, and files go for good only after its commit. A false return does
// not prove that nothing was deleted: when a folder holds other content, or a file or folder could
// not be removed, the series rows are gone all the same.
bool StudyDB::Delete(SQLdb& db) {
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, StudyDB::Delete, StudyInstanceUID is empty");
    return false;
  }
  if (!db.isOpen) {
    WriteLog("ERROR, StudyDB::Delete, can't open database");
    return false;
  }
  // Files are removed for good right after this method's own commit. Inside a caller's
  // transaction, a later rollback could bring back rows whose files no longer exist.
  if (db.InTransaction()) {
    WriteLog("ERROR, StudyDB::Delete, called inside a transaction");
    return false;
  }
  // Held until the method returns, file removal included. The mutex is not recursive, so a caller
  // must not hold it already. Being declared before the transaction, it is released only after a
  // rollback.
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  WriteLog("WARNING, Deleting Study for " + PatientText(PatientName) + ", StudyUID=" + LogSafe(StudyInstanceUID));
  ScopedTransaction transaction(db);
  if (!transaction.active()) {
    WriteLog("ERROR, StudyDB::Delete, " + db.errorText);
    return false;
  }
  constexpr const char* kColumns = "SeriesInstanceUID, SeriesPath";
  const std::string sql = std::string("SELECT ") + kColumns + " FROM Series WHERE StudyInstanceUID = ?";
  RowList rows;
  if (db.Query(sql, rows, {StoredText(StudyInstanceUID)}) != 0) {
    WriteLog("ERROR, StudyDB::Delete, Query=" + sql + ", " + db.errorText);
    return false;
  }
  if (rows.empty()) return DeleteStudyWithoutSeries(db, transaction, StudyInstanceUID);

  FileRemoval removal;  // destroyed before the transaction: files back, then rollback
  std::vector<std::string> folders;
  for (const std::string& row : rows) {
    SeriesDB series;
    ReadRow<SeriesInfo>(series, kColumns, row);
    series.StudyInstanceUID = StudyInstanceUID;
    // Tokens count from 1 in the order of kColumns, so a change to that list must change this 2 as
    // well.
    series.seriesFolder = WithClosingSlash(GetToken(2, ";", row));  // the folder is no field
    // A failure at the third series also undoes the first two, since nothing is committed yet.
    if (!DeleteSeriesRows(db, series, removal)) return false;
    folders.push_back(series.seriesFolder);
  }
  // Files the database does not know keep their folder, and the Study row stays to
  // show that something of the study is left.
  const std::vector<std::string> otherContent = StudyFoldersWithOtherContent(folders, removal);
  for (const std::string& folder : otherContent) WriteLog(kFolderError + folder);
  const bool keepStudy = !otherContent.empty();
  if (!keepStudy && !DeleteStudyRow(db, StudyInstanceUID)) return false;
  if (!Commit(transaction, db)) return false;

  // Both steps run whatever the other returns, so a file that stays behind does not stop the
  // attempt on the folders.
  const bool filesGone = FinishRemoval(removal, "ERROR, StudyDB::Delete, deleting ");
  const bool foldersGone = RemoveEmptiedFolders(folders, !keepStudy, kFolderError);
  if (keepStudy) return false;
  if (LogLevel.load(std::memory_order_relaxed) > 0)
    WriteLog("INFO, StudyDB::Delete, Study folder deleted: " + LogSafe(StudyInstanceUID));
  return filesGone && foldersGone;
}

}  // namespace vrk
