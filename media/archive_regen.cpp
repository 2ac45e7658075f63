/*
 * Rebuilds the study, series and object tables from the stored files. Run fills a scratch database
 * by walking the object roots folder by folder, then SwapIn backs up the live database and
 * replaces its tables from the scratch one. A stop, a failed commit or a failed table creation
 * travels up as false, so the swap is not reached. A single file that can't be used is skipped or
 * logged, and the walk goes on.
 */
#include "media/archive_regen.h"

#include <unistd.h>

#include <filesystem>

#include "core/file_helpers.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/program_folder.h"
#include "studydb/image_store.h"
#include "studydb/registration.h"
#include "studydb/schema.h"
#include "studydb/whole_database.h"
#include "studydb/transaction.h"

namespace vrk {

namespace {

std::string DatabaseFolder() { return platform::ProgramFolder() + "database/"; }

// Where the file would lie if its values placed it: the folder relative to its root
// when that folder is "date/study key/series key/" of its own UIDs and the file is named
// by its SOP Instance UID; empty otherwise.
std::string OwnSeriesFolder(const DcmObj& dataSet, const std::string& relative, const std::string& name) {
  const std::string uid = CheckedText(dataSet, 0x0008, 0x0018);
  // Nine characters are an eight-character date and its slash, so the substr below has a full date
  // to take. Files lying directly in a root have an empty relative path and end here.
  if (name != uid + ".dcm" || relative.size() < 9) return {};
  const std::string date = relative.substr(0, 8);
  // The folder is rebuilt from the path's date and the file's own keys, so a file lying under
  // another study's folder yields a different string and is refused.
  const std::string folder = SeriesFolderOf(date, GetStudyKey(dataSet), GetSeriesKey(dataSet));
  return folder == relative && !ObjectFilePath(StoreRoot::Program, folder, uid).empty() ? folder : std::string();
}

}  // namespace

void RemoveRegenerationDatabase() {
  const std::string path = DatabaseFolder() + kRegenerationDatabase + ".db";
  // SQLite can leave these companions beside the main file, and a leftover must not meet a newly
  // created database. Unlinking a missing file merely fails, which is ignored.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
}

bool DatabaseRegeneration::CreateTables(SQLdb& db) {
  if (!db.isOpen) return false;
  if (CreateRecordTables(db)) return true;
  WriteLog("ERROR, Database regeneration, " + db.errorText);
  return false;
}

bool DatabaseRegeneration::Run(const ArchiveWalk& walk) {
  FilesProcessed = 0;
  ObjectsRegistered = 0;
  RemoveRegenerationDatabase();
  // The inner scope ends the scratch connection before SwapIn passes that file on by path and
  // before its files are deleted.
  bool complete = false;
  {
    SQLdb db(kRegenerationDatabase, kOpenCreate, false);
    if (!db.isOpen) WriteLog("ERROR, Couldn't open zelvanipacs database");
    // A scratch file until the swap copies it in one transaction of the live database:
    // a crash only loses the scratch, so it is written without flushes, its journal kept
    // in memory (rollbacks of refused objects still work).
    UseAsScratch(db);
    complete = CreateTables(db);
    for (StoreRoot root : ObjectRoots()) {
      if (!complete) break;
      const std::string folder = RootFolder(root);
      if (!folder.empty()) complete = RegenerateFolder(db, folder + "/", "", walk, 0);
    }
  }
  // Stopped is asked again because a stop raised in AfterFile for the very last file goes unseen
  // by the walk, which then still returns true.
  complete = complete && !walk.Stopped() && SwapIn();
  RemoveRegenerationDatabase();
  return complete;
}

bool DatabaseRegeneration::RegenerateFolder(SQLdb& db, const std::string& root, const std::string& relative,
                                            const ArchiveWalk& walk, int depth) {
  // Deeper folders are passed over without failing the walk.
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
  // Subfolders wait until the transaction's scope has ended, so transactions don't nest in the
  // recursion.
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
  // Counted before the placement check, so misplaced files move the progress bar too.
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
  // The backup must succeed before any table is replaced; otherwise the live tables stay
  // untouched.
  if (!CopyDatabaseTo(live, backup)) {
    WriteLog("ERROR, Database regeneration, couldn't copy zelvanipacs.db to " + backup + ", " + live.errorText);
    return false;
  }
  const std::string regen = DatabaseFolder() + kRegenerationDatabase + ".db";
  std::string error;
  const bool committed = ReplaceStudyTables(
      live, regen,
      [](const std::string& seriesPath, const std::string& sop) { return !FindObjectFile(seriesPath, sop).empty(); },
      error);
  if (!committed) WriteLog("ERROR, Database regeneration, " + error);
  return committed;
}

}  // namespace vrk
