#pragma once
// Single rows of the study database that reports, retrieval and media read, each
// selected by column name and read through the record's field table.
#include <cstdint>
#include <string>
#include <vector>

#include "studydb/records.h"
#include "studydb/sqldb.h"
#include "studydb/tables.h"

namespace vrk {

// The object's SOP Instance UID, SOP Class UID, series and study UIDs.
Lookup ReadObjectRow(SQLdb& db, const std::string& sopInstanceUID, ImageInfo& object);

// The same for an object that must stand in this series of this study; the UIDs are
// compared as given.
Lookup ReadObjectRowIn(SQLdb& db, const std::string& sopInstanceUID, const std::string& seriesInstanceUID,
                       const std::string& studyInstanceUID, ImageInfo& object);

// The series' number and time. False when the query fails or there is no such series.
bool ReadSeriesNumberAndTime(SQLdb& db, const std::string& seriesInstanceUID, SeriesInfo& series);

// The number and time of each series of the study whose number is `lowest` or more,
// appended to `series`. False when the query fails.
bool ReadSeriesNumberedFrom(SQLdb& db, const std::string& studyInstanceUID, int32_t lowest,
                            std::vector<SeriesInfo>& series);

// A stored object of a study: its series folder as stored and its SOP Instance UID.
struct StoredObjectName {
  std::string seriesPath;
  std::string sopInstanceUID;
};

// The study's objects in series-number order, then by series UID and image number,
// appended to `objects` (the study UID compared as given). False when the query fails.
bool ReadStudyObjectNames(SQLdb& db, const std::string& studyInstanceUID, std::vector<StoredObjectName>& objects);

}  // namespace vrk
