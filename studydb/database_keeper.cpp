/*
 * Holds one process-wide study database connection together with the folder it was opened in, both
 * guarded by the keeper's mutex. Opening is skipped while the program folder stays the same; a
 * changed folder replaces the connection, and releasing clears both.
 */
#include "studydb/database_keeper.h"

#include <memory>
#include <mutex>
#include <string>

#include "core/log_writer.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

namespace {

struct Keeper {
  std::mutex lock;
  std::unique_ptr<SQLdb> connection;
  std::string folder;  // the program folder the connection was opened in
};

Keeper& TheKeeper() {
  static Keeper keeper;
  return keeper;
}

// A database made before write-ahead logging is switched once; SQLite keeps the mode.
void UseWriteAheadLog(SQLdb& db) {
  RowList rows;
  // The mode is compared with the semicolon that ends the row's text; if the query fails, the mode
  // is left alone.
  if (db.Query("PRAGMA journal_mode", rows) != 0 || rows.empty() || rows.front() == "wal;") return;
  if (db.Exec("PRAGMA journal_mode = WAL") != 0)
    WriteLog("WARNING, Setting journal_mode to WAL, " + db.errorText);
}

}  // namespace

bool KeepStudyDatabaseOpen() {
  Keeper& keeper = TheKeeper();
  const std::string folder = platform::ProgramFolder();
  const std::lock_guard<std::mutex> guard(keeper.lock);
  if (keeper.connection && keeper.folder == folder) return true;
  // Closed before the new one opens, so after a failed opening no connection is held and the next
  // call tries again.
  keeper.connection.reset();
  auto db = std::make_unique<SQLdb>(kStudyDatabase, kOpenReadWrite, false);
  if (!db->isOpen) return false;
  UseWriteAheadLog(*db);
  keeper.connection = std::move(db);
  keeper.folder = folder;
  return true;
}

void ReleaseStudyDatabase() {
  Keeper& keeper = TheKeeper();
  const std::lock_guard<std::mutex> guard(keeper.lock);
  keeper.connection.reset();
  keeper.folder.clear();
}

}  // namespace vrk
