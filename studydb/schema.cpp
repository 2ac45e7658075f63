#include "studydb/schema.h"

#include <mutex>
#include <set>
#include <string>

#include "core/log_writer.h"
#include "studydb/tables.h"

namespace vrk {

namespace {

void CreateIndex(SQLdb& db, const char* statement, const char* name) {
  if (db.Exec(statement) != 0) WriteLog(std::string("ERROR creating Index ") + name + db.errorText);
}

void LogStep(SQLdb& db, bool created, const char* line) {
  WriteLog(created ? std::string(line) : "ERROR, CreateDB(), " + db.errorText);
}

}  // namespace

bool StudyDB::CreateTable(SQLdb& db) { return db.Exec(kCreateStudyTable) == 0; }

bool SeriesDB::CreateTable(SQLdb& db) {
  if (db.Exec(kCreateSeriesTable) != 0) return false;
  CreateIndex(db, kCreateSeriesIndex, "series_index");
  return true;
}

bool ObjectsDB::CreateTable(SQLdb& db) {
  if (db.Exec(kCreateObjectsTable) != 0) return false;
  CreateIndex(db, kCreateStudyObjectIndex, "st_object_index");
  CreateIndex(db, kCreateSeriesObjectIndex, "se_object_index");
  return true;
}

bool ReportsDB::CreateTable(SQLdb& db) { return db.Exec(kCreateReportsTable) == 0; }

bool CreateUsersTable(SQLdb& db) { return db.Exec(kCreateUsersTable) == 0; }

void CreateDB() {
  SQLdb db(kStudyDatabase, kOpenCreate, false);
  // Write-ahead logging, kept in the file for every later connection: readers (C-FIND,
  // the study lists) and the one writer (registration) then never wait for each other.
  if (db.isOpen && db.Exec("PRAGMA journal_mode = WAL") != 0)
    WriteLog("WARNING, Setting journal_mode to WAL, " + db.errorText);
  LogStep(db, StudyDB::CreateTable(db), "INFO, Study Table created.");
  LogStep(db, SeriesDB::CreateTable(db), "INFO, Series Table created.");
  LogStep(db, ObjectsDB::CreateTable(db), "INFO, Objects Table created.");
  // Only failures are worth a line here: these two are made whenever they are missing.
  if (!ReportsDB::CreateTable(db)) WriteLog("ERROR, CreateDB(), " + db.errorText);
  if (!CreateUsersTable(db)) WriteLog("ERROR, CreateDB(), " + db.errorText);
  CreateQueryIndexes(db);
  if (db.Exec(kCreatePendingStoresTable) != 0) WriteLog("ERROR, CreateDB(), " + db.errorText);
}

bool CreateQueryIndexes(SQLdb& db) {
  bool created = true;
  for (const IndexStatement& index : kQueryIndexes) {
    if (db.Exec(index.sql) == 0) continue;
    WriteLog(std::string("ERROR creating Index ") + index.name + db.errorText);
    created = false;
  }
  return created;
}

namespace {

std::mutex failedFilesLock;

// The database files on which creating the search indexes failed in this process.
std::set<std::string>& FilesWithoutIndexes() {
  static std::set<std::string> files;
  return files;
}

bool HasQueryIndexes(SQLdb& db) {
  SqlParams names;
  for (const IndexStatement& index : kQueryIndexes) names.emplace_back(index.name);
  RowList rows;
  if (db.Query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN (?, ?, ?)", rows,
               names) != 0)
    return true;  // the query that needs them will report the fault
  return !rows.empty() && rows.front() == std::to_string(names.size()) + ";";
}

}  // namespace

void EnsureQueryIndexes(SQLdb& db) {
  if (!db.isOpen || HasQueryIndexes(db)) return;
  {
    const std::lock_guard<std::mutex> lock(failedFilesLock);
    if (FilesWithoutIndexes().count(db.path()) != 0) return;
  }
  SQLdb writer(kStudyDatabase, kOpenReadWrite, false);
  if (writer.isOpen && writer.path() == db.path() && CreateQueryIndexes(writer)) {
    if (LogLevel.load(std::memory_order_relaxed) > 0) WriteLog("INFO, search indexes created");
    return;
  }
  const std::lock_guard<std::mutex> lock(failedFilesLock);
  FilesWithoutIndexes().insert(db.path());
}

}  // namespace vrk
