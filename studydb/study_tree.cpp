#include "studydb/study_tree.h"

#include <algorithm>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/schema.h"
#include "studydb/study_list.h"

namespace vrk {

namespace {

// Columns of table Study, counted from 1.
enum StudyColumn : int32_t {
  kStudyInstanceUID = 1,
  kStudyDate = 2,
  kStudyTime = 3,
  kStudyDescription = 5,
  kAccessionNumber = 6,
  kStudyModality = 8,
  kStudyPath = 11,
  kPatientID = 12,
  kPatientName = 13,
  kPatientSex = 14,
  kPatientBD = 15,
  kReportTS = 16,
};

// The status digit that the report status step keeps in ReportTS; 0 for anything else.
int32_t ReportStatusOf(const std::string& stored) {
  return stored.size() == 1 && stored[0] >= '1' && stored[0] <= '4' ? stored[0] - '0' : 0;
}

std::unique_ptr<DCMStudy> StudyOfRow(const std::string& row) {
  auto study = std::make_unique<DCMStudy>();
  const auto column = [&row](int32_t n) { return GetToken(n, ";", row); };
  study->StudyInstanceUID = column(kStudyInstanceUID);
  study->StudyDate = column(kStudyDate);
  study->StudyTime = column(kStudyTime);
  study->StudyDescription = column(kStudyDescription);
  study->AccessionNumber = column(kAccessionNumber);
  study->StudyModality = column(kStudyModality);
  study->StudyPath = column(kStudyPath);
  study->PatientID = column(kPatientID);
  study->PatientName = column(kPatientName);
  study->PatientSex = column(kPatientSex);
  study->PatientBD = column(kPatientBD);
  study->ReportStatus = ReportStatusOf(column(kReportTS));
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
  RowList rows;
  if (db.Query(sql, rows, params) != 0) {
    WriteLog("ERROR, Query Cargadb, " + db.errorText);
    return 0;
  }
  list.reserve(rows.size());
  for (const std::string& row : rows) list.push_back(StudyOfRow(row));
  const int32_t column = CurrentStudySort().column;
  std::sort(list.begin(), list.end(), [column, ascending](const auto& a, const auto& b) {
    return ascending ? CompareStudiesBy(column, *a, *b) : CompareStudiesBy(column, *b, *a);
  });
  return static_cast<int32_t>(rows.size());
}

bool StudyHasSR(const DCMStudy& study) { return study.StudyModality.find("SR") != std::string::npos; }

}  // namespace vrk
