#include "studydb/self_made_object.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"
#include "studydb/registration.h"
#include "studydb/schema.h"

namespace vrk {

namespace {

// Held from the choice of a new object's file until its registration, so that two
// objects made at once in this process never take one name.
std::mutex& SelfMadeLock() {
  static std::mutex lock;
  return lock;
}

void Fail(const std::string& reason) { WriteLog("ERROR, StoreSelfMadeObject, " + reason); }

// Moves a file to a name that must not exist yet; false when it does (or on failure).
bool MoveWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the flag: a hard link is refused just the same when the
    // name exists.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
  }
  error = std::strerror(errno);
  return false;
}

struct SeriesRow {
  bool found = false;
  std::string studyInstanceUID;
  std::string folder;
};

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
  if (series.found) {
    if (series.studyInstanceUID != studyUID || !IsSafeSeriesFolder(series.folder)) {
      Fail("the series belongs to another study or has no usable folder");
      return "";
    }
    return series.folder;
  }
  std::string date = dataSet.GetString(0x0008, 0x0020);
  if (!IsStoreDate(date)) date = LocalDate();
  return SeriesFolderOf(date, GetStudyKey(dataSet), GetSeriesKey(dataSet));
}

bool WriteNew(DcmObj& dataSet, const std::string& path) {
  const std::string temporary = path + ".part" + std::to_string(::getpid());
  if (!dataSet.Save(temporary, dataSet.GetString(0x0008, 0x0016), dataSet.GetString(0x0008, 0x0018))) {
    Fail("couldn't write " + temporary);
    return false;
  }
  std::string error;
  if (!MoveWithoutReplacing(temporary, path, error)) {
    ::unlink(temporary.c_str());
    Fail("couldn't move the object to " + path + ", " + error);
    return false;
  }
  return true;
}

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
  path = ObjectFilePath(StoreRoot::Program, folder, dataSet.GetString(0x0008, 0x0018));
  if (path.empty() || !platform::MakeDirectories(std::filesystem::path(path).parent_path().string())) {
    Fail("couldn't make the folder of " + folder);
    return false;
  }
  if (!WriteNew(dataSet, path)) return false;
  if (RegisterinDB(origin, dataSet, folder)) return true;
  ::unlink(path.c_str());
  Fail("the object was not registered; its file is removed: " + path);
  return false;
}

bool StoreReplacement(DcmObj& dataSet, const std::string& origin, std::string& path) {
  const std::string sop = dataSet.GetString(0x0008, 0x0018);
  std::string folder;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    RowList rows;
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
  if (path.empty()) path = ObjectFilePath(StoreRoot::Program, folder, sop);
  if (path.empty() || !platform::MakeDirectories(std::filesystem::path(path).parent_path().string())) {
    Fail("couldn't make the folder of " + folder);
    return false;
  }
  // Save writes a temporary file beside the old one and renames it over it.
  if (!dataSet.Save(path, dataSet.GetString(0x0008, 0x0016), sop)) {
    Fail("couldn't write " + path);
    return false;
  }
  return RegisterinDB(origin, dataSet, folder);
}

}  // namespace

bool StoreSelfMadeObject(DcmObj& dataSet, const std::string& origin, SelfMadeWrite mode,
                         std::string* storedPath) {
  if (!IsValidUID(dataSet.GetString(0x0020, 0x000D)) || !IsValidUID(dataSet.GetString(0x0020, 0x000E)) ||
      !IsValidUID(dataSet.GetString(0x0008, 0x0018))) {
    Fail("Study, Series or SOP Instance UID is not a valid UID");
    return false;
  }
  const std::lock_guard<std::mutex> lock(SelfMadeLock());
  std::string path;
  const bool stored = mode == SelfMadeWrite::NewObject ? StoreNew(dataSet, origin, path)
                                                        : StoreReplacement(dataSet, origin, path);
  if (stored && storedPath != nullptr) *storedPath = path;
  return stored;
}

}  // namespace vrk
