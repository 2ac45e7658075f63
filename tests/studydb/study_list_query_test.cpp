// The local study list's statement that a query record makes: what it binds.
#include <gtest/gtest.h>

#include "studydb/study_list_query.h"

namespace vrk {
namespace {

TEST(QueryRecord, LocalStatementBindsEveryValue) {
  StudyInfo record;
  record.PatientName = "O'B*";
  record.Modality = "MR";
  record.StudyDate = "-20240131";
  const StudyQuery query = BuildStudyQuery(record);
  EXPECT_EQ(query.sql, "SELECT * FROM STUDY WHERE PatientName LIKE ? AND StudyModality LIKE ? AND StudyDate <= ?");
  EXPECT_EQ(query.params, (SqlParams{"O'B%", "%MR%", "20240131"}));
  EXPECT_EQ(BuildStudyQuery(StudyInfo()).sql, "SELECT * FROM STUDY");
}

}  // namespace
}  // namespace vrk
