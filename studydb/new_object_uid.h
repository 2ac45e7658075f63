#pragma once
// UIDs for the objects the workstation makes itself (reports, voice notes, films).
// Each maker composes its UIDs in a shape of its own from counters that restart with
// every run, so a shape can repeat a UID given before, in this run or an earlier one.
// These helpers keep the maker's UID where it is free and replace it otherwise, so that
// a new object never takes the place of one the database or the image store holds.
#include <string>
#include <string_view>

#include "studydb/sqldb.h"

namespace vrk {

// True when a Study, Series or Objects row holds the UID as its key, or when the
// database cannot tell (a failed query counts as taken).
bool IsUIDTaken(SQLdb& db, const std::string& uid);

// A series that a new object may join: an existing series of the same study, with the
// same modality and series description (a second voice note of the day joins the
// first one's series).
struct SeriesToJoin {
  std::string studyInstanceUID;
  std::string modality;
  std::string seriesDescription;
};

// A Series Instance UID for a new object: `preferred` (an empty component, left by a
// text ending in a point, made "0") when it is a valid UID that no row holds, or when it is a series that `join` (may be null) allows to join;
// otherwise a new unique UID of the given kind. `kind` is the maker's UID kind
// (GenerateUID).
std::string NewObjectSeriesUID(SQLdb& db, const std::string& preferred, const SeriesToJoin* join,
                               std::string_view kind);

// A SOP Instance UID for a new object: `preferred` (empty components made "0") when it
// is a valid UID that no row holds and no file of the image store bears (in either root, under `seriesFolder`
// when one is given); otherwise a new unique UID of the given kind.
std::string NewObjectSOPInstanceUID(SQLdb& db, const std::string& preferred,
                                    const std::string& seriesFolder, std::string_view kind);

}  // namespace vrk
