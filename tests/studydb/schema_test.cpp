/*
 * Creates the database through the fixture and compares the schema that SQLite keeps with the
 * statements the program holds. Further tests run the creation again on a finished database and on
 * a path that cannot be opened, and count the errors logged for each.
 */
#include "studydb/schema.h"

#include "core/text_helpers.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

// The statement text as the database keeps it: no closing ";", no "IF NOT EXISTS".
std::string AsKept(std::string sql) {
  if (!sql.empty() && sql.back() == ';') sql.pop_back();
  return ReplaceAll(sql, "IF NOT EXISTS ", "");
}

using SchemaTest = StudyDbTest;

TEST_F(SchemaTest, EmptyDatabaseHoldsExactlyTheFormat) {
  CreateDB();
  // Rows are read in rowid order, so this list fixes the order of creation as well as the text. A
  // new statement has to be added at its own place.
  std::vector<std::string> expected = {
      AsKept(kCreateStudyTable) + ";",       AsKept(kCreateSeriesTable) + ";",
      AsKept(kCreateSeriesIndex) + ";",      AsKept(kCreateObjectsTable) + ";",
      AsKept(kCreateStudyObjectIndex) + ";", AsKept(kCreateSeriesObjectIndex) + ";",
      AsKept(kCreateReportsTable) + ";",     AsKept(kCreateUsersTable) + ";"};
  for (const IndexStatement& index : kQueryIndexes) expected.push_back(AsKept(index.sql) + ";");
  expected.push_back(AsKept(kCreatePendingStoresTable) + ";");
  // SQLite keeps NULL as the text of indexes it makes by itself, for instance for a primary key.
  // They are left out because no statement here made them.
  EXPECT_EQ(Rows("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"), expected);
  // Made in write-ahead logging, which the file keeps for every later connection.
  EXPECT_EQ(Rows("PRAGMA journal_mode"), std::vector<std::string>{"wal;"});
  const auto infos = LinesContaining("INFO, ");
  EXPECT_EQ(infos, (std::vector<std::string>{"INFO, Study Table created.", "INFO, Series Table created.",
                                             "INFO, Objects Table created."}));
  EXPECT_TRUE(LinesContaining("ERROR").empty());
}

TEST_F(SchemaTest, SecondCreationChangesNothingAndSaysSo) {
  CreateDB();
  const auto before = Rows("SELECT sql FROM sqlite_master ORDER BY rowid");
  CreateDB();
  EXPECT_EQ(Rows("SELECT sql FROM sqlite_master ORDER BY rowid"), before);
  const auto createErrors = LinesContaining("ERROR, CreateDB(), ");
  // Three tables are created without IF NOT EXISTS, so a second run reports each of them. The
  // other statements pass silently, and the schema stays as it was.
  ASSERT_EQ(createErrors.size(), 3u);
  EXPECT_NE(createErrors[0].find("table Study already exists"), std::string::npos);
  EXPECT_EQ(LinesContaining("ERROR, SQldb::Exec, command: CREATE TABLE").size(), 3u);
  EXPECT_TRUE(LinesContaining("ERROR creating Index").empty());
}

TEST_F(SchemaTest, UncreatableFileMakesEveryStepFail) {
  // A folder with the name of the database file makes opening fail.
  std::filesystem::create_directories(ProgramFolder() + "database/zelvanipacs.db");  // a folder
  CreateDB();
  EXPECT_EQ(LinesContaining("ERROR, SQLdb(), ").size(), 1u);
  // The failed opening is logged once, yet creation does not stop there: six steps each report
  // their own error.
  EXPECT_EQ(LinesContaining("ERROR, CreateDB(), ").size(), 6u);
}

}  // namespace
}  // namespace vrk::test
