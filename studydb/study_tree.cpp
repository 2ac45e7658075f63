#include "studydb/study_tree.h"

#include <algorithm>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/schema.h"
#include "studydb/study_list.h"

namespace vrk {

namespace {

// Columns of table Study, counted from 0.
enum StudyColumn : int32_t {
  kStudyInstanceUID = 0,
  kStudyDate = 1,
  kStudyTime = 2,
  kStudyDescription = 4,
  kAccessionNumber = 5,
  kStudyModality = 7,
  kStudyPath = 10,
  kPatientID = 11,
  kPatientName = 12,
  kPatientSex = 13,
  kPatientBD = 14,
  kReportTS = 15,
};

// The status digit that the report status step keeps in ReportTS; 0 for anything else.
int32_t ReportStatusOf(std::string_view stored) {
  return stored.size() == 1 && stored[0] >= '1' && stored[0] <= '4' ? stored[0] - '0' : 0;
}

// Each column is read once, straight from the row SQLite holds.
std::unique_ptr<DCMStudy> StudyOfRow(const SqlRow& row) {
  auto study = std::make_unique<DCMStudy>();
  const auto take = [&row](std::string& field, int32_t column) { field.assign(row.Text(column)); };
  take(study->StudyInstanceUID, kStudyInstanceUID);
  take(study->StudyDate, kStudyDate);
  take(study->StudyTime, kStudyTime);
  take(study->StudyDescription, kStudyDescription);
  take(study->AccessionNumber, kAccessionNumber);
  take(study->StudyModality, kStudyModality);
  take(study->StudyPath, kStudyPath);
  take(study->PatientID, kPatientID);
  take(study->PatientName, kPatientName);
  take(study->PatientSex, kPatientSex);
  take(study->PatientBD, kPatientBD);
  study->ReportStatus = ReportStatusOf(row.Text(kReportTS));
  return study;
}

}  // namespace

DCMSeries::~DCMSeries() {
  Presentations.clear();
  Images.clear();
}

int32_t Cargadb(StudyNodes& list, const std::string& sql, const SqlParams& params, bool ascending) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  list.clear();
  if (!db.isOpen) {
    WriteLog("ERROR, Couldn't open zelvani database");
    return 0;
  }
  EnsureQueryIndexes(db);
  if (db.Query(sql, params, [&list](const SqlRow& row) { list.push_back(StudyOfRow(row)); }) != 0) {
    WriteLog("ERROR, Query Cargadb, " + db.errorText);
    list.clear();
    return 0;
  }
  const int32_t column = CurrentStudySort().column;
  std::sort(list.begin(), list.end(), [column, ascending](const auto& a, const auto& b) {
    return ascending ? CompareStudiesBy(column, *a, *b) : CompareStudiesBy(column, *b, *a);
  });
  return static_cast<int32_t>(list.size());
}

bool StudyHasSR(const DCMStudy& study) { return study.StudyModality.find("SR") != std::string::npos; }

}  // namespace vrk
