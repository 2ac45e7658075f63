/*
 * Finds the place in the image store for an object made in this program and passes it to the store
 * pipeline. StoreSelfMadeObject checks the UIDs, takes the lock and chooses between StoreNew,
 * which settles the SOP Instance UID before the path, and StoreReplacement, which first demands a
 * matching Objects row. Both get the folder from SeriesFolder on a read-only connection that goes
 * out of scope before StoreThroughPipeline opens a read-write one. An empty folder or path stands
 * for failure along the way.
 */
#include "studydb/self_made_object.h"

#include <mutex>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "studydb/database_keeper.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"
#include "studydb/schema.h"
#include "studydb/store_pipeline.h"

namespace vrk {

namespace {

// Held from the choice of a new object's file until its registration, so that two
// objects made at once in this process never take one name.
std::mutex& SelfMadeLock() {
  static std::mutex lock;
  return lock;
}

void Fail(const std::string& reason) { WriteLog("ERROR, StoreSelfMadeObject, " + reason); }

struct SeriesRow {
  bool found = false;
  std::string studyInstanceUID;
  std::string folder;
};

// `found` is set only when the query succeeds with exactly one row. The tokens follow the order of
// the SELECT, and the closing slash gives the folder the form "{date}/{study key}/{series key}/".
SeriesRow ReadSeriesRow(SQLdb& db, const std::string& seriesInstanceUID) {
  SeriesRow series;
  RowList rows;
  if (db.Query("SELECT StudyInstanceUID, SeriesPath FROM Series WHERE SeriesInstanceUID=?", rows,
               {seriesInstanceUID}) == 0 && rows.size() == 1) {
    series.found = true;
    series.studyInstanceUID = GetToken(1, ";", rows.front());
    series.folder = WithClosingSlash(GetToken(2, ";", rows.front()));
  }
  return series;
}

// The series folder of the object: the stored one of a series that exists (which must
// be of the object's study), else the study date's (today's when it has none).
std::string SeriesFolder(SQLdb& db, const DcmObj& dataSet) {
  const std::string studyUID = dataSet.GetString(0x0020, 0x000D);
  const SeriesRow series = ReadSeriesRow(db, dataSet.GetString(0x0020, 0x000E));
  // A Series row holds one SeriesPath, so a further object goes where the series already is,
  // whatever its own study date says. If the row names another study, the object is refused rather
  // than filed among that study's images.
  if (series.found) {
    if (series.studyInstanceUID != studyUID || !IsSafeSeriesFolder(series.folder)) {
      Fail("the series belongs to another study or has no usable folder");
      return "";
    }
    return series.folder;
  }
  // Reached only without a usable Series row. A study date of 20240305 puts the object under that
  // date, followed by the study and series keys.
  std::string date = dataSet.GetString(0x0008, 0x0020);
  if (!IsStoreDate(date)) date = LocalDate();
  return SeriesFolderOf(date, GetStudyKey(dataSet), GetSeriesKey(dataSet));
}

// The image store's one way in: file and rows together, or neither.
bool StoreThroughPipeline(DcmObj& dataSet, const std::string& path, const std::string& folder,
                          const std::string& origin, ExistingFile existing) {
  if (path.empty()) {
    Fail("no file can be made for the object in " + folder);
    return false;
  }
  KeepStudyDatabaseOpen();
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  if (!db.isOpen) {
    Fail("couldn't open the study database");
    return false;
  }
  // Any result other than Stored counts as failure here; `existing` tells the pipeline whether a
  // file already at the path may be replaced.
  return StoreObjectFile(db, dataSet, path, folder, origin, existing) == StoreFileResult::Stored;
}

// The data set may come back with a different SOP Instance UID, so a caller that keeps the UID
// must read it again afterwards.
bool StoreNew(DcmObj& dataSet, const std::string& origin, std::string& path) {
  std::string folder;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (!db.isOpen) return false;
    folder = SeriesFolder(db, dataSet);
    if (folder.empty()) return false;
    const std::string sop = dataSet.GetString(0x0008, 0x0018);
    const std::string free = NewObjectSOPInstanceUID(db, sop, folder, "0");
    if (free != sop) {
      WriteLog("WARNING, StoreSelfMadeObject, " + sop + " is taken; the object is stored as " + free);
      dataSet.SetTag(0x0008, 0x0018, free);
    }
  }
  // The UID is read from the data set again because it may just have changed: if 1.2.3 was taken
  // and 1.2.4 was put in, the file must be named after 1.2.4, as its row will be.
  path = ObjectFilePath(StoreRoot::Program, folder, dataSet.GetString(0x0008, 0x0018));
  return StoreThroughPipeline(dataSet, path, folder, origin, ExistingFile::Refuse);
}

bool StoreReplacement(DcmObj& dataSet, const std::string& origin, std::string& path) {
  const std::string sop = dataSet.GetString(0x0008, 0x0018);
  std::string folder;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    RowList rows;
    // The order of the tests matters: the database must be open before the query, and the row
    // count known before rows.front() is read. The stored study and series must also be the
    // object's own, or the new version would overwrite an object from elsewhere.
    if (!db.isOpen || db.Query("SELECT StudyInstanceUID, SeriesInstanceUID FROM Objects WHERE SOPInstanceUID=?",
                               rows, {sop}) != 0 || rows.size() != 1 ||
        GetToken(1, ";", rows.front()) != dataSet.GetString(0x0020, 0x000D) ||
        GetToken(2, ";", rows.front()) != dataSet.GetString(0x0020, 0x000E)) {
      Fail("no stored object of this study and series to replace: " + sop);
      return false;
    }
    folder = SeriesFolder(db, dataSet);
  }
  if (folder.empty()) return false;
  path = FindObjectFile(folder, sop);
  // With no file found for the registered object, the new version goes under the program's own
  // root, as a new object would.
  if (path.empty()) path = ObjectFilePath(StoreRoot::Program, folder, sop);
  return StoreThroughPipeline(dataSet, path, folder, origin, ExistingFile::Replace);
}

}  // namespace

bool StoreSelfMadeObject(DcmObj& dataSet, const std::string& origin, SelfMadeWrite mode,
                         std::string* storedPath) {
  if (!IsValidUID(dataSet.GetString(0x0020, 0x000D)) || !IsValidUID(dataSet.GetString(0x0020, 0x000E)) ||
      !IsValidUID(dataSet.GetString(0x0008, 0x0018))) {
    Fail("Study, Series or SOP Instance UID is not a valid UID");
    return false;
  }
  // Taken for replacements too, so two new versions made in this process are stored one after the
  // other. The helpers above run with it held and must not take it again, since std::mutex is not
  // recursive.
  const std::lock_guard<std::mutex> lock(SelfMadeLock());
  std::string path;
  const bool stored = mode == SelfMadeWrite::NewObject ? StoreNew(dataSet, origin, path)
                                                        : StoreReplacement(dataSet, origin, path);
  // On failure the caller's string stays as it was, even though `path` may already be filled.
  if (stored && storedPath != nullptr) *storedPath = path;
  return stored;
}

}  // namespace vrk
