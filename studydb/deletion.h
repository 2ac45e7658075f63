#pragma once
// Deleting studies and series from the image store and the study database, and the
// retention sweep that deletes old studies.
//
// StudyDB::Delete and SeriesDB::Delete (tables.h) run on the caller's read-write
// connection, which must not be inside a transaction of its own. Each holds the
// database lock while it works, so that no registration of this process interleaves,
// and does all its row changes in one transaction, with the files removed as
// FileRemoval describes: either the study (or series) goes whole, rows, files and the
// folders it leaves empty, or nothing of it changes. A failed look-up deletes nothing;
// so does an object whose file cannot be found or moved. The one partial outcome is
// deliberate: files in a study's folder that the database does not know stay where
// they are, with the Study row, while its series go.
// Files are found under both image roots, and every path taken from the database is
// checked to lie inside its root, links resolved, before anything is moved or removed.
// While a deletion runs, the files it has moved aside carry the hidden name
// ".<name>.deleting" in their own folder.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "studydb/sqldb.h"

namespace vrk {

// At most this many studies are deleted by one sweep; the rest wait for the next.
inline constexpr int32_t kStudiesPerSweep = 100;

// Whether the study has an object received after the cutoff date ("yyyymmdd"). A
// failed look-up counts as yes, so that the sweep keeps the study.
bool RecentImages(SQLdb& db, const std::string& studyInstanceUID, const std::string& cutoffDate);

// The retention period of a code in days (1: 720, 2: 360, 3: 180, 4: 90, 5: 60, 6: 30,
// 7: 7); 0 for any other code.
int32_t RetentionDays(int32_t periodCode);

// The cutoff date "yyyymmdd" of a code: that many days before `today` (a local date),
// or "19000101" for a code without a period.
std::string RetentionCutoff(int32_t periodCode, const std::tm& today);

// The retention sweep: deletes up to kStudiesPerSweep studies dated before the cutoff
// of the code that have received nothing since the cutoff. Studies without a valid
// Study Date are never taken: their age is unknown. Code 0 (never) or below does
// nothing. It never pauses; between two studies it lets the window layer handle its
// pending events. The number of studies deleted, or -1 when the database could not be
// read.
int32_t DeleteOlderStudies(int32_t periodCode);

}  // namespace vrk
