#pragma once
// Rows put straight into a study database for the query, deletion and study tree
// tests: only the columns a test cares about, every value bound.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk::test {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Inserts one row with the given columns into the table of the study database.
inline void InsertRow(const std::string& table, const Columns& columns) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  std::string names, marks;
  SqlParams values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    values.push_back(value);
  }
  ASSERT_EQ(db.Exec("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values), 0)
      << db.errorText;
}

// Runs SQL of the test's own on the study database.
inline void ExecSql(const std::string& sql) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  ASSERT_EQ(db.Exec(sql), 0) << db.errorText;
}

}  // namespace vrk::test
