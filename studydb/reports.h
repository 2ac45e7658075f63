#pragma once
// The report status of studies: a status code in the Study row (ReportTS) and one
// Reports row per study with the status, the user who set it and the local time
// ("yyyymmddhhnn") at which each status was reached. ReportsDB::DateTime and
// ReportsDB::Insert are in tables.h.
#include <cstdint>
#include <string>

#include "studydb/sqldb.h"

namespace vrk {

// Report status codes; each of 1 to 4 has its own time column in Reports.
enum ReportStatusCode : int32_t {
  kReportNone = 0,
  kReportPreliminary = 1,
  kReportDictated = 2,
  kReportTranscribed = 3,
  kReportFinal = 4,
};

// The name of the user who signs with `signature` (table Users); the signature itself
// when no user has it, the user's name is empty or the look-up fails.
std::string GetUserName(const std::string& signature);

// Writes the status into the study's Study row (ReportTS: "1" to "4", empty for 0) and
// into its Reports row. True when both succeeded; a Study row that is missing counts
// as written.
bool UpdateStudyStatus(SQLdb& db, const std::string& studyInstanceUID, const std::string& userName,
                       int32_t status);

// The local time as "yyyymmddhhnn".
std::string LocalMinute();

}  // namespace vrk
