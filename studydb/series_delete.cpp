// The deletion of one series on its own (the series grid's delete).
#include <mutex>

#include "core/log_writer.h"
#include "studydb/database_lock.h"
#include "studydb/deletion_steps.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/transaction.h"

namespace vrk {

bool SeriesDB::Delete(SQLdb& db) {
  if (SeriesInstanceUID.empty()) {
    WriteLog("ERROR, SeriesDB::Delete, SeriesInstanceUID is empty");
    return false;
  }
  if (seriesFolder.empty()) {
    WriteLog("ERROR, SeriesDB::Delete, SeriesPath is empty");
    return false;
  }
  if (StudyInstanceUID.empty()) {
    WriteLog("ERROR, SeriesDB::Delete, StudyInstanceUID is empty");
    return false;
  }
  if (!db.isOpen) {
    WriteLog("ERROR, can't open Objects table");
    return false;
  }
  seriesFolder = WithClosingSlash(seriesFolder);
  if (!IsSafeSeriesFolder(seriesFolder)) {
    WriteLog("ERROR, SeriesDB::Delete, SeriesPath is not a folder of the image store: " +
             LogSafe(seriesFolder));
    return false;
  }
  // Files go only once the rows are gone for good: the caller's transaction could
  // still be rolled back.
  if (db.InTransaction()) {
    WriteLog("ERROR, SeriesDB::Delete, called inside a transaction");
    return false;
  }
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  ScopedTransaction transaction(db);
  if (!transaction.active()) {
    WriteLog("ERROR, SeriesDB::Delete, " + db.errorText);
    return false;
  }
  FileRemoval removal;  // destroyed before the transaction: files back, then rollback
  if (!DeleteSeriesRows(db, *this, removal)) return false;
  if (!transaction.Commit()) {
    WriteLog("ERROR, SeriesDB::Delete, " + db.errorText);
    return false;
  }
  const bool filesGone = FinishRemoval(removal, "ERROR, SeriesDB::Delete, deleting ");
  const bool folderGone = RemoveEmptiedFolders({seriesFolder}, false, "ERROR, SeriesDB::Delete, deleting folder: ");
  if (LogLevel.load(std::memory_order_relaxed) > 0)
    WriteLog("INFO, Series folder deleted: " + LogSafe(SeriesInstanceUID));
  return filesGone && folderGone;
}

}  // namespace vrk
