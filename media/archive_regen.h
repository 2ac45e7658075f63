#pragma once
// The archive window's "Re-Gen Database" tab without its controls: the study database
// rebuilt from the files of the image store.
//
// The new Study, Series and Objects tables are built in a database of their own beside
// the study database; only when the walk is complete is the old database copied to the
// backup zelvanipacs_db.bak and are its three tables replaced by the new ones, in one
// transaction under the database lock. A stop, a failure or a crash before that point
// leaves the study database as it was. The tables the store does not hold (reports,
// users, stores in progress) keep their rows. An object that the listener registers
// while the walk runs keeps its rows as long as its file is there.
//
// A file is registered only where its own values place it: in a folder
// "date/study key/series key/" whose keys are those of its UIDs, under the name of its
// SOP Instance UID, so every row of the new database points to its file. Other files
// (misplaced objects, hidden temporaries) are logged and left out.
#include <cstdint>
#include <string>

#include "media/archive_walk.h"
#include "studydb/sqldb.h"

namespace vrk {

// The database that the regeneration builds, under database/.
inline constexpr const char* kRegenerationDatabase = "zelvanipacs_regen";
// The copy of the study database made before the new tables replace its own.
inline constexpr const char* kDatabaseBackupFile = "zelvanipacs_db.bak";

class DatabaseRegeneration {
 public:
  int64_t FilesProcessed = 0;  // DICOM files met: the "records processed" figure
  int64_t FilesTotal = 0;      // files counted before the walk (the progress divisor)
  int64_t ObjectsRegistered = 0;

  // Builds the new tables, then swaps them in. True when the study database now holds
  // them; false when the walk was stopped or a step failed (logged), the study database
  // then unchanged.
  bool Run(const ArchiveWalk& walk);

 private:
  bool CreateTables(SQLdb& db);
  bool RegenerateFolder(SQLdb& db, const std::string& root, const std::string& relative,
                        const ArchiveWalk& walk, int depth);
  void RegisterFile(SQLdb& db, const std::string& root, const std::string& relative,
                    const std::string& path);
  bool SwapIn();
};

// Removes the regeneration's database file with its journal files.
void RemoveRegenerationDatabase();

}  // namespace vrk
