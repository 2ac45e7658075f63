#pragma once
// Operations on a study database as a whole: compacting and copying the file, and
// replacing its tables with those of a database built beside it (the regeneration of
// the archive), which is a scratch file until the swap takes its rows in one
// transaction of the live database.
#include <functional>
#include <string>

#include "studydb/sqldb.h"

namespace vrk {

// Rebuilds the file without its free pages. False, with the error text, when it cannot.
bool CompactDatabase(SQLdb& db);

// Makes the Study, Series and Objects tables (without their indexes) in a new database.
// False, with the error text, at the first that fails.
bool CreateRecordTables(SQLdb& db);

// Writes the database without flushes and keeps its journal in memory (rollbacks still
// work): for a scratch file whose loss in a crash costs nothing.
void UseAsScratch(SQLdb& db);

// Copies the whole database into a new file at `path` (which must not exist). False,
// with the database's error text, when it cannot.
bool CopyDatabaseTo(SQLdb& db, const std::string& path);

// Called for each object of the live database that the replacement lacks, with its
// stored series folder and SOP Instance UID: true keeps its rows.
using KeepObject = std::function<bool(const std::string& seriesPath, const std::string& sopInstanceUID)>;

// Makes the Study, Series and Objects rows of `live` those of the database file
// `replacement`, with the objects `keep` keeps (their series and study rows carried
// over too), in one transaction under the database lock. False, with the error text in
// `error`, when nothing was changed.
bool ReplaceStudyTables(SQLdb& live, const std::string& replacement, const KeepObject& keep, std::string& error);

}  // namespace vrk
