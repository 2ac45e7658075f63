#include "studydb/registration.h"

#include <mutex>

#include "core/log_writer.h"
#include "core/uid.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/schema.h"
#include "studydb/tables.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

// The keys of the rows must be UIDs that name files safely, and the folder must be one
// the image store can hold.
bool HasUsableKeys(const DcmObj& dataSet, const std::string& seriesPath) {
  if (!IsValidUID(CheckedText(dataSet, 0x0020, 0x000D)) ||
      !IsValidUID(CheckedText(dataSet, 0x0020, 0x000E)) ||
      !IsValidUID(CheckedText(dataSet, 0x0008, 0x0018))) {
    WriteLog("ERROR, RegisterDB, Study, Series or SOP Instance UID is not a valid UID");
    return false;
  }
  if (!IsSafeSeriesFolder(seriesPath)) {
    WriteLog("ERROR, RegisterDB, the series path is not a safe folder");
    return false;
  }
  return true;
}

// SQLite's message after a separator, when it gave one: a refusal of our own gives
// none, and the line then ends with the step that refused.
std::string WithReason(const SQLdb& db) { return db.errorText.empty() ? "" : ", " + db.errorText; }

}  // namespace

bool RegisterDB(SQLdb& db, const DcmObj& dataSet, const std::string& origin,
                const std::string& seriesPath) {
  if (!HasUsableKeys(dataSet, seriesPath)) return false;
  ScopedTransaction transaction(db);
  if (!transaction.active()) {
    WriteLog("ERROR, RegisterDB, couldn't begin a transaction, " + db.errorText);
    return false;
  }
  StudyDB study;
  if (!study.Insert(db, dataSet, origin)) {
    WriteLog("ERROR, RegisterDB:study.Insert" + WithReason(db));
    return false;
  }
  SeriesDB series;
  if (!series.Insert(db, dataSet, seriesPath)) {
    WriteLog("ERROR, RegisterDB:series.Insert" + WithReason(db));
    return false;
  }
  ObjectsDB object;
  if (!object.Insert(db, dataSet)) {
    WriteLog("ERROR, RegisterDB:object.Insert" + WithReason(db));
    return false;
  }
  if (!transaction.Commit()) {
    WriteLog("ERROR, RegisterDB, couldn't commit, " + db.errorText);
    return false;
  }
  return true;
}

bool RegisterinDB(const std::string& origin, const DcmObj& dataSet, const std::string& seriesPath) {
  const std::lock_guard<std::mutex> lock(DatabaseLock());
  try {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    if (!db.isOpen) {
      WriteLog("ERROR, RegisterinDB, Couldn't open zelvani database");
      return false;
    }
    return RegisterDB(db, dataSet, origin, seriesPath);
  } catch (...) {
    WriteLog("ERROR, Exception at RegisterinDB");
    return false;
  }
}

}  // namespace vrk
