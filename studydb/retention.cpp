// The retention sweep: studies older than the configured period that have received
// nothing since are deleted, a bounded number per call.
#include <array>
#include <exception>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/system_info.h"
#include "studydb/deletion.h"
#include "studydb/record_fields.h"
#include "studydb/schema.h"
#include "studydb/tables.h"

namespace vrk {

namespace {

constexpr const char* kNoCutoff = "19000101";

std::tm LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return today;
}

}  // namespace

int32_t RetentionDays(int32_t periodCode) {
  // "2 YEARS" and "1 YEAR" count months of 30 days.
  static constexpr std::array<int32_t, 8> kDays = {0, 720, 360, 180, 90, 60, 30, 7};
  return periodCode >= 1 && periodCode < static_cast<int32_t>(kDays.size()) ? kDays[periodCode] : 0;
}

std::string RetentionCutoff(int32_t periodCode, const std::tm& today) {
  const int32_t days = RetentionDays(periodCode);
  if (days == 0) return kNoCutoff;
  // Calendar arithmetic at noon, so that a change of daylight saving time cannot move
  // the date.
  std::tm cutoff{};
  cutoff.tm_year = today.tm_year;
  cutoff.tm_mon = today.tm_mon;
  cutoff.tm_mday = today.tm_mday - days;
  cutoff.tm_hour = 12;
  cutoff.tm_isdst = -1;
  if (std::mktime(&cutoff) == static_cast<std::time_t>(-1)) return kNoCutoff;
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &cutoff);
  return text;
}

bool RecentImages(SQLdb& db, const std::string& studyInstanceUID, const std::string& cutoffDate) {
  try {
    RowList rows;
    if (db.Query("SELECT 1 FROM Objects WHERE ReceivedDate > ? AND StudyInstanceUID = ? LIMIT 1", rows,
                 {cutoffDate, StoredText(studyInstanceUID)}) != 0) {
      WriteLog("ERROR, RecentImages: " + db.errorText);
      return true;
    }
    return !rows.empty();
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, Exception at RecentImages: ") + e.what());
    return true;
  }
}

int32_t DeleteOlderStudies(int32_t periodCode) {
  if (periodCode <= 0) return 0;
  const std::string cutoff = RetentionCutoff(periodCode, LocalToday());
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  if (!db.isOpen) {
    WriteLog("ERROR, DeleteOlderStudies, couldn't open database");
    return -1;
  }
  EnsureQueryIndexes(db);
  // A study whose date is not a date has no age to judge it by.
  constexpr const char* kColumns = "StudyInstanceUID, PatientID, PatientName";
  RowList rows;
  if (db.Query(std::string("SELECT ") + kColumns + " FROM Study WHERE StudyDate < ? AND "
               "StudyDate GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]'",
               rows, {cutoff}) != 0) {
    WriteLog("ERROR, DeleteOlderStudies, " + db.errorText);
    return -1;
  }
  int32_t deleted = 0;
  for (const std::string& row : rows) {
    if (deleted >= kStudiesPerSweep) break;
    StudyDB study;
    ReadRow<StudyInfo>(study, kColumns, row);
    if (RecentImages(db, study.StudyInstanceUID, cutoff)) continue;
    if (study.Delete(db)) ++deleted;
    platform::ProcessPendingEvents();
  }
  return deleted;
}

}  // namespace vrk
