/*
 * Runs whole-file SQL on a study database and swaps its three record tables for those of another
 * file. ReplaceStudyTables attaches that file as `regen`, SwapAttached copies the wanted live rows
 * into it and refills `main` from it, and the file is detached again. The swap runs under the
 * database lock in one transaction; attaching and detaching stay outside both.
 */
#include "studydb/whole_database.h"

#include <mutex>
#include <vector>

#include "core/text_helpers.h"
#include "studydb/database_lock.h"
#include "studydb/schema.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

// Carries the rows of a live object, its series and its study into the replacement.
void CarryOver(SQLdb& live, const std::string& sop) {
  // Works only while `main` still holds its rows, so before the deletes. OR IGNORE skips a row
  // whose unique key `regen` already has, as when two kept objects share a series.
  live.Exec("INSERT OR IGNORE INTO regen.Objects SELECT * FROM main.Objects WHERE SOPInstanceUID = ?", {sop});
  live.Exec("INSERT OR IGNORE INTO regen.Series SELECT * FROM main.Series WHERE SeriesInstanceUID = "
            "(SELECT SeriesInstanceUID FROM main.Objects WHERE SOPInstanceUID = ?)", {sop});
  live.Exec("INSERT OR IGNORE INTO regen.Study SELECT * FROM main.Study WHERE StudyInstanceUID = "
            "(SELECT StudyInstanceUID FROM main.Objects WHERE SOPInstanceUID = ?)", {sop});
}

bool SwapAttached(SQLdb& live, const KeepObject& keep) {
  // Declared before the transaction, so the lock is released after the transaction has ended.
  // `keep` is called with this non-recursive mutex held and must not take DatabaseLock() itself.
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  ScopedTransaction transaction(live);
  // Rows the replacement lacks: objects stored while it was built.
  RowList kept;
  live.Query("SELECT o.SOPInstanceUID, s.SeriesPath FROM main.Objects o JOIN main.Series s ON "
             "s.SeriesInstanceUID = o.SeriesInstanceUID WHERE o.SOPInstanceUID NOT IN "
             "(SELECT SOPInstanceUID FROM regen.Objects)",
             kept);
  for (const std::string& row : kept) {
    const std::string sop = GetToken(1, ";", row);
    if (keep(GetToken(2, ";", row), sop)) CarryOver(live, sop);
  }
  // The first failure stops the remaining statements and the commit. SELECT * matches columns by
  // position, so both files need the same column order.
  bool ok = transaction.active();
  for (const char* sql : {"DELETE FROM main.Objects", "DELETE FROM main.Series", "DELETE FROM main.Study",
                          "INSERT INTO main.Study SELECT * FROM regen.Study",
                          "INSERT INTO main.Series SELECT * FROM regen.Series",
                          "INSERT INTO main.Objects SELECT * FROM regen.Objects"})
    ok = ok && live.Exec(sql) == 0;
  return ok && transaction.Commit();
}

}  // namespace

// SQLite refuses VACUUM inside an open transaction, so the caller must have none on this
// connection.
bool CompactDatabase(SQLdb& db) { return db.Exec("VACUUM") == 0; }

bool CreateRecordTables(SQLdb& db) {
  for (const char* sql : {kCreateStudyTable, kCreateSeriesTable, kCreateObjectsTable})
    if (db.Exec(sql) != 0) return false;
  return true;
}

void UseAsScratch(SQLdb& db) {
  db.Exec("PRAGMA journal_mode = MEMORY");
  db.Exec("PRAGMA synchronous = OFF");
}

bool CopyDatabaseTo(SQLdb& db, const std::string& path) { return db.Exec("VACUUM INTO ?", {path}) == 0; }

bool ReplaceStudyTables(SQLdb& live, const std::string& replacement, const KeepObject& keep, std::string& error) {
  if (live.Exec("ATTACH DATABASE ? AS regen", {replacement}) != 0) {
    error = live.errorText;
    return false;
  }
  const bool committed = SwapAttached(live, keep);
  // Copied before the DETACH, whose own Exec may set errorText anew. SwapAttached has ended its
  // transaction by now, as SQLite needs for detaching.
  if (!committed) error = live.errorText;
  live.Exec("DETACH DATABASE regen");
  return committed;
}

}  // namespace vrk
