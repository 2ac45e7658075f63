#include "studydb/schema.h"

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
  LogStep(db, StudyDB::CreateTable(db), "INFO, Study Table created.");
  LogStep(db, SeriesDB::CreateTable(db), "INFO, Series Table created.");
  LogStep(db, ObjectsDB::CreateTable(db), "INFO, Objects Table created.");
  // Only failures are worth a line here: these two are made whenever they are missing.
  if (!ReportsDB::CreateTable(db)) WriteLog("ERROR, CreateDB(), " + db.errorText);
  if (!CreateUsersTable(db)) WriteLog("ERROR, CreateDB(), " + db.errorText);
}

}  // namespace vrk
