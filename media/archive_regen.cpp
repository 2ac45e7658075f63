#include "media/archive_regen.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>

#include "core/file_helpers.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/program_folder.h"
#include "studydb/database_lock.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

std::string DatabaseFolder() { return platform::ProgramFolder() + "database/"; }

// Where the file would lie if its values placed it: the folder relative to its root
// when that folder is "date/study key/series key/" of its own UIDs and the file is named
// by its SOP Instance UID; empty otherwise.
std::string OwnSeriesFolder(const DcmObj& dataSet, const std::string& relative, const std::string& name) {
  const std::string uid = CheckedText(dataSet, 0x0008, 0x0018);
  if (name != uid + ".dcm" || relative.size() < 9) return {};
  const std::string date = relative.substr(0, 8);
  const std::string folder = SeriesFolderOf(date, GetStudyKey(dataSet), GetSeriesKey(dataSet));
  return folder == relative && !ObjectFilePath(StoreRoot::Program, folder, uid).empty() ? folder : std::string();
}

}  // namespace

void RemoveRegenerationDatabase() {
  const std::string path = DatabaseFolder() + kRegenerationDatabase + ".db";
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

bool DatabaseRegeneration::CreateTables(SQLdb& db) {
  bool ok = db.isOpen;
  for (const char* sql : {kCreateStudyTable, kCreateSeriesTable, kCreateObjectsTable}) {
    if (ok && db.Exec(sql) != 0) {
      WriteLog("ERROR, Database regeneration, " + db.errorText);
      ok = false;
    }
  }
  return ok;
}

bool DatabaseRegeneration::Run(const ArchiveWalk& walk) {
  FilesProcessed = 0;
  ObjectsRegistered = 0;
  RemoveRegenerationDatabase();
  bool complete = false;
  {
    SQLdb db(kRegenerationDatabase, kOpenCreate, false);
    if (!db.isOpen) WriteLog("ERROR, Couldn't open zelvanipacs database");
    // A scratch file until the swap copies it in one transaction of the live database:
    // a crash only loses the scratch, so it is written without flushes, its journal kept
    // in memory (rollbacks of refused objects still work).
    db.Exec("PRAGMA journal_mode = MEMORY");
    db.Exec("PRAGMA synchronous = OFF");
    complete = CreateTables(db);
    for (StoreRoot root : ObjectRoots()) {
      if (!complete) break;
      const std::string folder = RootFolder(root);
      if (!folder.empty()) complete = RegenerateFolder(db, folder + "/", "", walk, 0);
    }
  }
  complete = complete && !walk.Stopped() && SwapIn();
  RemoveRegenerationDatabase();
  return complete;
}

bool DatabaseRegeneration::RegenerateFolder(SQLdb& db, const std::string& root, const std::string& relative,
                                            const ArchiveWalk& walk, int depth) {
  if (depth > kMaxFolderDepth) return true;
  const FolderEntries entries = ListFolder(root + relative);
  // The files of one folder are registered together.
  {
    ScopedTransaction transaction(db);
    for (const std::string& path : entries.files) {
      if (walk.Stopped()) return false;
      RegisterFile(db, root, relative, path);
      walk.Progress(FilesProcessed, FilesTotal);
      walk.AfterFile();
    }
    if (!transaction.Commit()) {
      WriteLog("ERROR, Database regeneration, " + db.errorText);
      return false;
    }
  }
  for (const std::string& sub : entries.folders) {
    if (walk.Stopped()) return false;
    const std::string name = std::filesystem::path(sub).filename().string();
    if (!RegenerateFolder(db, root, relative + name + "/", walk, depth + 1)) return false;
  }
  return true;
}

void DatabaseRegeneration::RegisterFile(SQLdb& db, const std::string& root, const std::string& relative,
                                        const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name[0] == '.' || !IsDICOMFile(path)) return;
  DcmObj dataSet;
  int64_t pixelOffset = 0;
  if (!GetDICOMHeader(path, dataSet, pixelOffset)) return;
  ++FilesProcessed;
  const std::string folder = OwnSeriesFolder(dataSet, relative, name);
  if (folder.empty()) {
    WriteLog("WARNING, Database regeneration, " + path + " does not lie where its UIDs place it; not registered");
    return;
  }
  if (RegisterDB(db, dataSet, "REGENDB", folder)) ++ObjectsRegistered;
  else WriteLog("ERROR, Database regeneration, couldn't register " + path);
  (void)root;
}

bool DatabaseRegeneration::SwapIn() {
  SQLdb live(kStudyDatabase, kOpenReadWrite, false);
  if (!live.isOpen) {
    WriteLog("ERROR, Couldn't open zelvanipacs database");
    return false;
  }
  const std::string backup = DatabaseFolder() + kDatabaseBackupFile;
  ::unlink(backup.c_str());
  if (live.Exec("VACUUM INTO ?", {backup}) != 0) {
    WriteLog("ERROR, Database regeneration, couldn't copy zelvanipacs.db to " + backup + ", " + live.errorText);
    return false;
  }
  const std::string regen = DatabaseFolder() + kRegenerationDatabase + ".db";
  if (live.Exec("ATTACH DATABASE ? AS regen", {regen}) != 0) {
    WriteLog("ERROR, Database regeneration, " + live.errorText);
    return false;
  }
  bool committed = false;
  {
    const std::lock_guard<std::mutex> lock(DatabaseLock());
    ScopedTransaction transaction(live);
    // Rows the walk did not make whose files are there: objects stored meanwhile.
    RowList kept;
    live.Query(
        "SELECT o.SOPInstanceUID, s.SeriesPath FROM main.Objects o JOIN main.Series s ON "
        "s.SeriesInstanceUID = o.SeriesInstanceUID WHERE o.SOPInstanceUID NOT IN "
        "(SELECT SOPInstanceUID FROM regen.Objects)",
        kept);
    for (const std::string& row : kept) {
      const std::string sop = GetToken(1, ";", row);
      if (FindObjectFile(GetToken(2, ";", row), sop).empty()) continue;
      live.Exec("INSERT OR IGNORE INTO regen.Objects SELECT * FROM main.Objects WHERE SOPInstanceUID = ?", {sop});
      live.Exec("INSERT OR IGNORE INTO regen.Series SELECT * FROM main.Series WHERE SeriesInstanceUID = "
                "(SELECT SeriesInstanceUID FROM main.Objects WHERE SOPInstanceUID = ?)", {sop});
      live.Exec("INSERT OR IGNORE INTO regen.Study SELECT * FROM main.Study WHERE StudyInstanceUID = "
                "(SELECT StudyInstanceUID FROM main.Objects WHERE SOPInstanceUID = ?)", {sop});
    }
    bool ok = transaction.active();
    for (const char* sql : {"DELETE FROM main.Objects", "DELETE FROM main.Series", "DELETE FROM main.Study",
                            "INSERT INTO main.Study SELECT * FROM regen.Study",
                            "INSERT INTO main.Series SELECT * FROM regen.Series",
                            "INSERT INTO main.Objects SELECT * FROM regen.Objects"})
      ok = ok && live.Exec(sql) == 0;
    committed = ok && transaction.Commit();
    if (!committed) WriteLog("ERROR, Database regeneration, " + live.errorText);
  }
  live.Exec("DETACH DATABASE regen");
  return committed;
}

}  // namespace vrk
