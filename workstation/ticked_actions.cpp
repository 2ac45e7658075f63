/*
 * Carries out the delete, list and view actions for studies given by UID. Each action opens its
 * own database connections, and one study that is missing or fails does not end the loop over the
 * others. Deleting is followed by compacting on a second thread, while the calling thread waits
 * and keeps running the callback.
 */
#include "workstation/ticked_actions.h"

#include <chrono>
#include <future>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"
#include "studydb/study_files.h"
#include "studydb/tables.h"
#include "studydb/whole_database.h"

namespace vrk {

std::vector<std::string> DeleteQuestion(const std::vector<const DCMStudy*>& studies) {
  std::vector<std::string> lines{"Are you sure you want to delete those studies?"};
  if (!studies.empty()) lines.emplace_back();
  for (size_t i = 0; i < studies.size() && i < kNamedStudies; ++i)
    lines.push_back(studies[i]->PatientName + ", " + DisplayDate(studies[i]->StudyDate));
  // Seven studies give the question, an empty line, five names and "and 2 more".
  if (studies.size() > kNamedStudies)
    lines.push_back("and " + std::to_string(studies.size() - kNamedStudies) + " more");
  return lines;
}

int32_t DeleteStudies(const std::vector<std::string>& studyInstanceUIDs, const BetweenSteps& between) {
  WriteLog("INFO, Start Deleting studies...");
  // Stays -1 unless the database opens, which sets a failed open apart from 0, nothing deleted.
  int32_t deleted = -1;
  {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    if (!db.isOpen) {
      WriteLog("ERROR, Couldn't open zelvani database");
    } else {
      deleted = 0;
      for (const std::string& uid : studyInstanceUIDs) {
        StudyDB study;
        if (!ReadStudyRow(db, uid, study)) {
          WriteLog("ERROR, DeleteStudies, no such study: " + LogSafe(uid));
        } else if (study.Delete(db)) {
          ++deleted;
        }
        if (between) between();
      }
    }
  }
  // The block above has ended, so the deleting connection is out of scope before VACUUM runs on
  // its own. Nothing deleted means nothing to compact.
  if (deleted > 0) CompactStudyDatabase(between);
  WriteLog("INFO, Finished Deleting studies...");
  return deleted;
}

bool DeleteSeries(const std::string& studyInstanceUID, const std::string& seriesInstanceUID) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  if (!db.isOpen) {
    WriteLog("ERROR, Couldn't open zelvani database");
    return false;
  }
  SeriesDB series;
  series.SeriesInstanceUID = seriesInstanceUID;
  series.StudyInstanceUID = studyInstanceUID;
  series.seriesFolder = GetSeriesPath(db, seriesInstanceUID);
  // An empty folder path means the series was not located, and Delete is then not tried.
  const bool deleted = !series.seriesFolder.empty() && series.Delete(db);
  if (!deleted) WriteLog("ERROR, Couldn't delete series: " + LogSafe(seriesInstanceUID));
  return deleted;
}

void CompactStudyDatabase(const BetweenSteps& between) {
  // The async policy is needed: a deferred task would never become ready under wait_for, and the
  // loop below would not end.
  auto done = std::async(std::launch::async, [] {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    if (db.isOpen && !CompactDatabase(db)) WriteLog("ERROR, VACUUM, " + db.errorText);
  });
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    if (between) between();
}

int32_t GetCheckedStudies(const std::vector<std::string>& studyInstanceUIDs, std::vector<std::string>& files) {
  int64_t kilobytes = 0;
  for (const std::string& uid : studyInstanceUIDs) {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (!db.isOpen) continue;
    kilobytes += ListStudyFiles(db, uid, files);
  }
  // Divided once after summing: 600 and 700 make 1,300 and give 1, where dividing each would give
  // 0.
  return static_cast<int32_t>(std::min<int64_t>(kilobytes / 1000, INT32_MAX));
}

std::vector<std::unique_ptr<DCMStudy>> StudiesToView(const std::vector<std::string>& studyInstanceUIDs,
                                                     const DocumentOpener& openDocument) {
  std::vector<std::unique_ptr<DCMStudy>> studies;
  for (const std::string& uid : studyInstanceUIDs) {
    // Counts the studies loaded, not the UIDs passed: with eight ticked and the second gone, the
    // first and the third to seventh are taken.
    if (studies.size() == kMaximumViewedStudies) break;
    std::unique_ptr<DCMStudy> study = LoadStudy(uid);
    if (!study) continue;
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    // If this connection does not open, the study is still returned, without its series loaded
    // here.
    if (db.isOpen) CargarSeries(db, *study, true, openDocument);
    studies.push_back(std::move(study));
  }
  return studies;
}

}  // namespace vrk
