/*
 * Sets report statuses on studies and reads back the two places that hold them: ReportTS in Study,
 * and the row in Reports with user, status and one time per kind of status. UpdateStudyStatus
 * writes the study first and the report second, and several tests depend on that order when the
 * second part fails. The remaining tests call ReportsDB directly and turn signatures into user
 * names with GetUserName.
 */
#include "studydb/reports.h"

#include <future>

#include "core/text_helpers.h"
#include "query_rows.h"
#include "studydb/tables.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

constexpr const char* kStudy = "1.2.826.0.1.3680043.2.9";

class ReportsTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
    InsertRow("Study", {{"StudyInstanceUID", kStudy}, {"ReportTS", ""}});
  }
  // Opens a connection of its own for each call, which lets two threads call it at once.
  bool Update(const std::string& user, int32_t status, const std::string& study = kStudy) {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    return UpdateStudyStatus(db, study, user, status);
  }
  // Takes the first study and needs at least one row. The value keeps its closing semicolon, so
  // ";" alone means empty.
  std::string ReportTS() { return Rows("SELECT ReportTS FROM Study")[0]; }
  // UserName, Status and which time columns are set ("PDTF", "-" for an empty one).
  std::string Report(const std::string& study = kStudy) {
    const auto rows = Rows("SELECT UserName, Status, Preliminary, Dictated, Transcribed, Final FROM Reports "
                           "WHERE StudyInstanceUID = ?",
                           {study});
    if (rows.empty()) return "<none>";
    std::string times;
    // Tokens 3 to 6 are the four time columns in the order of the letters. A row with just the
    // final time gives "---" and then "PDTF"[3], so "---F".
    for (int i = 3; i <= 6; ++i) times += GetToken(i, ";", rows[0]).empty() ? '-' : "PDTF"[i - 3];
    return GetToken(1, ";", rows[0]) + ";" + GetToken(2, ";", rows[0]) + ";" + times;
  }
  std::string FinalTime() { return GetToken(1, ";", Rows("SELECT Final FROM Reports")[0]); }
};

TEST_F(ReportsTest, StatusesFollowOneAnother) {
  const std::string before = LocalMinute();
  ASSERT_TRUE(Update("HOUSE", kReportFinal));
  EXPECT_EQ(ReportTS(), "4;");
  EXPECT_EQ(Report(), "HOUSE;4;---F");
  // The minute may turn during the update, so the time is held between a reading before and one
  // after instead of being compared with a single value.
  const std::string final = FinalTime();
  EXPECT_GE(final, before);
  EXPECT_LE(final, LocalMinute());
  EXPECT_EQ(LinesContaining("INFO, UpdateStudyStatus, Updated Study=" + std::string(kStudy) + ", User=HOUSE, status=4").size(), 1u);

  // A later status replaces user and status and adds its own time, while times already set stay.
  // That is why F is still there beside status 1.
  ASSERT_TRUE(Update("WILSON", kReportPreliminary));
  EXPECT_EQ(ReportTS(), "1;");
  EXPECT_EQ(Report(), "WILSON;1;P--F");
  EXPECT_EQ(FinalTime(), final);
}

TEST_F(ReportsTest, StatusZeroClearsTheStudyButNotItsRow) {
  ASSERT_TRUE(Update("HOUSE", kReportFinal));
  // False does not mean that nothing happened here: ReportTS is already cleared when the report
  // part refuses status 0. The Reports row keeps its old user, status and time.
  EXPECT_FALSE(Update("HOUSE", kReportNone));
  EXPECT_EQ(ReportTS(), ";");
  EXPECT_EQ(Report(), "HOUSE;4;---F");
  EXPECT_EQ(LinesContaining("ERROR, ReportsDB:DateTime, unknown status=0, for StudyUID=" + std::string(kStudy)).size(), 1u);

  // A first status 0 makes a row without times.
  InsertRow("Study", {{"StudyInstanceUID", "1.3"}});
  EXPECT_TRUE(Update("CUDDY", kReportNone, "1.3"));
  EXPECT_EQ(Report("1.3"), "CUDDY;0;----");
}

TEST_F(ReportsTest, StudyWithoutRowStillGetsItsReport) {
  // No Study row has this UID. Updating no study is not an error, and the report row is made all
  // the same.
  EXPECT_TRUE(Update("HOUSE", kReportDictated, "1.4"));
  EXPECT_EQ(Report("1.4"), "HOUSE;2;-D--");
  EXPECT_EQ(ReportTS(), ";");  // the stored study is untouched
}

// The first call inserts the row and the second updates it, so both ways of writing must turn the
// apostrophe into a blank.
TEST_F(ReportsTest, QuotesInNamesAreStoredOneWay) {
  ASSERT_TRUE(Update("O'Hara", kReportPreliminary));
  EXPECT_EQ(Report(), "O Hara;1;P---");
  ASSERT_TRUE(Update("D'Amato", kReportTranscribed));
  EXPECT_EQ(Report(), "D Amato;3;P-T-");
}

TEST_F(ReportsTest, MissingReportsTableFailsAfterTheStudy) {
  ExecSql("DROP TABLE Reports");
  EXPECT_FALSE(Update("HOUSE", kReportFinal));
  // The study keeps its new status although the call failed, so a caller cannot take false to mean
  // that both tables are unchanged.
  EXPECT_EQ(ReportTS(), "4;");
  EXPECT_EQ(LinesContaining("ERROR, UpdateStudyStatus, updating Report Table, " + std::string(kStudy) +
                            ", no such table: Reports")
                .size(),
            1u);
}

TEST_F(ReportsTest, RecordOperationsRefuseWhatTheyCannotDo) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  ReportsDB empty;
  EXPECT_FALSE(empty.DateTime(db, "HOUSE", kReportFinal));
  EXPECT_FALSE(empty.Insert(db));
  EXPECT_EQ(LinesContaining("ERROR, ReportsDB:DateTime, Study Instance UID is empty").size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, ReportDB:Insert, Study Instance UID is empty").size(), 1u);
  ReportsDB record;
  record.StudyInstanceUID = kStudy;
  // Status is set by hand and Insert is called without DateTime. The second Insert finds the row
  // of the first, warns and returns false.
  record.Status = 2;
  EXPECT_TRUE(record.Insert(db));
  EXPECT_FALSE(record.Insert(db));
  EXPECT_EQ(LinesContaining("WARNING, ReportsDB::Insert, StudyInstanceUID already exists, " + std::string(kStudy)).size(), 1u);
  // Stands for a connection that did not open. The update has to return false on it.
  SQLdb closed("missing/../x", kOpenReadWrite, false);
  EXPECT_FALSE(UpdateStudyStatus(closed, kStudy, "HOUSE", kReportFinal));
}

TEST_F(ReportsTest, FirstStatusesArrivingTogetherBothLand) {
  // Two associations set the first statuses of one study at once: one makes the row,
  // the other updates it, whichever comes first.
  auto first = std::async(std::launch::async, [this] { return Update("HOUSE", kReportPreliminary); });
  auto second = std::async(std::launch::async, [this] { return Update("WILSON", kReportFinal); });
  // Both results are awaited before the row is read, so neither update is still running.
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  const std::string report = Report();
  // User and status come from whichever call wrote last and must belong together, so "HOUSE;4"
  // would be wrong. Both times are there in either order, as neither update may wipe the other's.
  EXPECT_TRUE(report == "WILSON;4;P--F" || report == "HOUSE;1;P--F") << report;
}

TEST_F(ReportsTest, UserNamesComeFromSignatures) {
  InsertRow("Users", {{"UserName", "HOUSE"}, {"Signature", "Gregory House, MD"}});
  // This signature matches a row whose user name is empty. GetUserName then gives back the
  // signature, as it does when no row matches, but with a different warning.
  InsertRow("Users", {{"UserName", ""}, {"Signature", "Nobody"}});
  EXPECT_EQ(GetUserName("Gregory House, MD"), "HOUSE");
  EXPECT_EQ(GetUserName("Unknown Signer"), "Unknown Signer");
  EXPECT_EQ(LinesContaining("WARNING, GetUserName, no results, using Signature").size(), 1u);
  EXPECT_EQ(GetUserName("Nobody"), "Nobody");
  EXPECT_EQ(LinesContaining("WARNING, GetUserName, empty UserName").size(), 1u);
  // The failures build up: first the table goes, then the whole file. In both cases the signature
  // is returned unchanged, so the caller still has a name to store.
  ExecSql("DROP TABLE Users");
  EXPECT_EQ(GetUserName("Gregory House, MD"), "Gregory House, MD");
  EXPECT_EQ(LinesContaining("ERROR, GetUserName, no such table: Users").size(), 1u);
  std::filesystem::remove(DatabasePath());
  EXPECT_EQ(GetUserName("Gregory House, MD"), "Gregory House, MD");
  EXPECT_EQ(LinesContaining("ERROR, GetUserName, Couldn't open database").size(), 1u);
}

}  // namespace
}  // namespace vrk::test
