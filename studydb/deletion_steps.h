#pragma once
// The steps that the deletion of a series and of a study share. Internal to the
// deletion: the callers hold the database lock and an open transaction.
#include <string>
#include <vector>

#include "studydb/file_removal.h"
#include "studydb/tables.h"

namespace vrk {

// Moves the series' object files aside and deletes its Objects rows and its Series
// row, in the caller's transaction; every failure is logged. False when any step
// failed: the caller then rolls back and puts the files back.
bool DeleteSeriesRows(SQLdb& db, SeriesDB& series, FileRemoval& removal);

// Removes the staged files for good once the rows are committed; each one that stays
// is logged after `prefix`. True when none stays.
bool FinishRemoval(FileRemoval& removal, const std::string& prefix);

// Removes the series folders, and with `withParents` their study and date folders,
// under both roots, wherever they are empty. A series or study folder that stays is
// logged after `prefix` and makes the result false; a date folder that stays is
// expected (it holds other studies) and is not.
bool RemoveEmptiedFolders(const std::vector<std::string>& seriesFolders, bool withParents,
                          const std::string& prefix);

// The study folders (root + "/" + date + "/" + study key) of the series folders that
// hold anything besides the series folders' staged files: files that the database does
// not know, which the deletion must leave where they are.
std::vector<std::string> StudyFoldersWithOtherContent(const std::vector<std::string>& seriesFolders,
                                                      const FileRemoval& removal);

}  // namespace vrk
