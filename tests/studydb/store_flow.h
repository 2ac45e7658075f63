#pragma once
// The way objects come into the image store, as the storage service and the archive
// import take them: shared by the tests and the test driver.
#include <filesystem>
#include <string>

#include "core/dcm_obj.h"
#include "core/scp_setup.h"
#include "platform/paths.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/verify_values.h"

namespace vrk::test {

struct StoreOutcome {
  bool accepted = false;
  std::string path;  // where the file went; empty when nowhere
};

inline bool SaveInto(DcmObj& ds, const std::string& path) {
  if (path.empty()) return false;
  if (!platform::MakeDirectories(std::filesystem::path(path).parent_path().string())) return false;
  return ds.Save(path, ds.GetString(0x0008, 0x0016), ds.GetString(0x0008, 0x0018));
}

// A received object: keys from the UIDs as received, the check of its values, then its
// rows and its file under the configured root, or, when refused, its file under
// rejected/.
inline StoreOutcome ReceiveObject(DcmObj& ds, const std::string& origin) {
  const std::string studyKey = GetStudyKey(ds);
  const std::string seriesKey = GetSeriesKey(ds);
  const ScpSetup setup = CurrentScpSetup();
  StudyInfo record;
  bool accepted = false;
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    accepted = VerifyDICOMValues(db, ds, record, setup.AcceptEmptyPatientName, setup.AcceptEmptyPatientID);
  }
  StoreOutcome outcome;
  if (accepted) {
    const std::string folder = SeriesFolderOf(record.StudyDate, studyKey, seriesKey);
    outcome.path = ObjectFilePath(StoreRoot::Configured, folder, ds.GetString(0x0008, 0x0018));
    accepted = !outcome.path.empty() && RegisterinDB(origin, ds, folder);
  }
  if (!accepted) outcome.path = RejectedObjectPath(ds);
  outcome.accepted = SaveInto(ds, outcome.path) && accepted;
  return outcome;
}

// An object of a folder import: the Study Date, else the Content Date, names its date
// folder; registered on the caller's connection, then written under the program's own
// image folder.
inline StoreOutcome ImportObject(SQLdb& db, DcmObj& ds, const std::string& origin) {
  std::string date = ds.GetString(0x0008, 0x0020);
  if (date.empty()) date = ds.GetString(0x0008, 0x0023);
  const std::string folder = SeriesFolderOf(date, GetStudyKey(ds), GetSeriesKey(ds));
  StoreOutcome outcome;
  outcome.path = ObjectFilePath(StoreRoot::Program, folder, ds.GetString(0x0008, 0x0018));
  if (outcome.path.empty() || !RegisterDB(db, ds, origin, folder)) return {false, ""};
  outcome.accepted = SaveInto(ds, outcome.path);
  return outcome;
}

}  // namespace vrk::test
