#include "studydb/study_tree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>
#include <string_view>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "studydb/schema.h"
#include "studydb/study_list.h"

namespace vrk {

namespace {

// The node's fields and the Study columns that fill them. A query's columns are found
// by name, so that a column added to the table, or a statement that names its columns
// in another order, never shifts one field into another.
struct StudyColumn {
  const char* name;
  std::string DCMStudy::*field;
};
constexpr StudyColumn kStudyColumns[] = {
    {"StudyInstanceUID", &DCMStudy::StudyInstanceUID}, {"StudyDate", &DCMStudy::StudyDate},
    {"StudyTime", &DCMStudy::StudyTime},               {"StudyDescription", &DCMStudy::StudyDescription},
    {"AccessionNumber", &DCMStudy::AccessionNumber},   {"StudyModality", &DCMStudy::StudyModality},
    {"StudyPath", &DCMStudy::StudyPath},               {"PatientID", &DCMStudy::PatientID},
    {"PatientName", &DCMStudy::PatientName},           {"PatientSex", &DCMStudy::PatientSex},
    {"PatientBD", &DCMStudy::PatientBD},
};
constexpr size_t kStudyColumnCount = std::size(kStudyColumns);

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Where each field stands in the rows of one query; -1 where the query has no such column.
struct StudyRowLayout {
  std::array<int32_t, kStudyColumnCount> at;
  int32_t reportTS = -1;

  explicit StudyRowLayout(const SqlRow& row) {
    at.fill(-1);
    for (int32_t column = 0; column < row.Count(); ++column) {
      const std::string_view name = row.Name(column);
      for (size_t i = 0; i < kStudyColumnCount; ++i)
        if (at[i] < 0 && SameName(name, kStudyColumns[i].name)) at[i] = column;
      if (reportTS < 0 && SameName(name, "ReportTS")) reportTS = column;
    }
  }
};

// The status digit that the report status step keeps in ReportTS; 0 for anything else.
int32_t ReportStatusOf(std::string_view stored) {
  return stored.size() == 1 && stored[0] >= '1' && stored[0] <= '4' ? stored[0] - '0' : 0;
}

// Each column is read once, straight from the row SQLite holds.
std::unique_ptr<DCMStudy> StudyOfRow(const SqlRow& row, const StudyRowLayout& layout) {
  auto study = std::make_unique<DCMStudy>();
  for (size_t i = 0; i < kStudyColumnCount; ++i) (*study).*kStudyColumns[i].field = row.Text(layout.at[i]);
  study->ReportStatus = ReportStatusOf(row.Text(layout.reportTS));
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
  std::optional<StudyRowLayout> layout;
  const auto take = [&list, &layout](const SqlRow& row) {
    if (!layout) layout.emplace(row);
    list.push_back(StudyOfRow(row, *layout));
  };
  if (db.Query(sql, params, take) != 0) {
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
