/*
 * Checks how a retention code becomes a cutoff date and which studies DeleteOlderStudies then
 * removes. The cutoff tests use a fixed day, while the deletion tests build their dates from
 * today's local date, because the sweep reads the clock itself. A study goes when its date lies
 * before the cutoff and no object of it was received after the cutoff.
 */
#include <chrono>

#include "query_rows.h"
#include "store_fixture.h"
#include "studydb/deletion.h"

namespace vrk::test {
namespace {

namespace chr = std::chrono;

// Gives fixed-width text such as "20240301", so comparing two of them as text also compares the
// dates.
std::string DateText(chr::year_month_day date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::tm LocalTm() {
  const std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return today;
}

chr::sys_days Today() {
  // tm counts years from 1900 and months from 0, hence the two corrections. Going through local
  // time gives the calendar day of this machine, which can differ from the UTC day.
  const std::tm t = LocalTm();
  return chr::sys_days(chr::year(t.tm_year + 1900) / (t.tm_mon + 1) / t.tm_mday);
}

TEST(RetentionCutoffTest, PeriodsCountDaysBackFromToday) {
  std::tm today{};
  today.tm_year = 2024 - 1900;
  today.tm_mon = 2;  // 1 March 2024, after a leap day
  today.tm_mday = 1;
  const chr::sys_days day = chr::sys_days(chr::year(2024) / 3 / 1);
  // The first number is a code, not a length. Code 7 means 7 days, which from 1 March 2024 leads
  // to 20240223, since February had 29 days.
  const std::pair<int32_t, int> periods[] = {{1, 720}, {2, 360}, {3, 180}, {4, 90}, {5, 60}, {6, 30}, {7, 7}};
  for (const auto& [code, days] : periods)
    EXPECT_EQ(RetentionCutoff(code, today), DateText(day - chr::days(days))) << code;
  // A code outside 1 to 7 gives a date so early that studies with ordinary dates are not older
  // than it.
  for (int32_t code : {0, 8, 99, -1}) EXPECT_EQ(RetentionCutoff(code, today), "19000101") << code;
}

class RetentionTest : public StoreTest {
 protected:
  // A study dated `date` with one object received on `received`.
  void AddStudy(int n, const std::string& date, const std::string& received) {
    // The object is received with a usable date even if the test wants none, and both dates are
    // then set in the tables. Otherwise the received date would be the day of the test.
    const ObjectSpec fields = ObjectAt(n, 1, 1, date.empty() ? "20200101" : date);
    Receive(fields);
    ExecSql("UPDATE Objects SET ReceivedDate = '" + received + "' WHERE StudyInstanceUID = '" + fields.study + "'");
    ExecSql("UPDATE Study SET StudyDate = '" + date + "' WHERE StudyInstanceUID = '" + fields.study + "'");
  }
  bool Stored(int n) { return RowsOfStudy("Study", ObjectAt(n, 1, 1).study) == 1; }
};

TEST_F(RetentionTest, OldStudiesThatReceivedNothingSinceGo) {
  const chr::sys_days cutoff = Today() - chr::days(7);
  const std::string before = DateText(cutoff - chr::days(1));
  AddStudy(1, before, "20200101");                      // old, quiet: goes
  AddStudy(2, DateText(cutoff), "20200101");            // on the cutoff day: stays
  AddStudy(3, before, DateText(cutoff + chr::days(1)));  // received since: stays
  AddStudy(4, before, DateText(cutoff));                // received on the cutoff day: goes
  AddStudy(5, "", "20200101");                          // no date, no age: stays
  EXPECT_EQ(DeleteOlderStudies(7), 2);
  EXPECT_FALSE(Stored(1));
  EXPECT_TRUE(Stored(2));
  EXPECT_TRUE(Stored(3));
  EXPECT_FALSE(Stored(4));
  EXPECT_TRUE(Stored(5));
  EXPECT_EQ(Count("Objects"), 3u);
}

TEST_F(RetentionTest, FailedRecentImagesQueryKeepsTheStudy) {
  AddStudy(1, "20000101", "20000101");
  // Without this column the question about recent images fails. That must not pass for "nothing
  // received", or the study would be deleted because of an error.
  ExecSql("ALTER TABLE Objects RENAME COLUMN ReceivedDate TO Received");
  EXPECT_EQ(DeleteOlderStudies(1), 0);
  ExecSql("ALTER TABLE Objects RENAME COLUMN Received TO ReceivedDate");
  EXPECT_TRUE(Stored(1));
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_EQ(LinesContaining("ERROR, RecentImages: ").size(), 1u);
}

TEST_F(RetentionTest, SweepsAreBounded) {
  // Code 9 gives the cutoff 19000101, and 18991231 is the day before, so the 150 studies qualify
  // whatever today is. One sweep stops at kStudiesPerSweep, and the 50 left over wait for the next
  // call.
  for (int i = 0; i < 150; ++i) InsertRow("Study", {{"StudyInstanceUID", "1.9." + std::to_string(i)}, {"StudyDate", "18991231"}});
  EXPECT_EQ(DeleteOlderStudies(9), kStudiesPerSweep);
  EXPECT_EQ(Count("Study"), 50u);
  EXPECT_EQ(DeleteOlderStudies(9), 50);
  EXPECT_EQ(Count("Study"), 0u);
}

TEST_F(RetentionTest, NeverMeansNeverAndFailuresAreReported) {
  AddStudy(1, "20000101", "20000101");
  EXPECT_EQ(DeleteOlderStudies(0), 0);
  EXPECT_TRUE(Stored(1));
  std::filesystem::remove(DatabasePath());
  // Failure is -1, so it can be told from 0, which means that nothing was deleted.
  EXPECT_EQ(DeleteOlderStudies(1), -1);
  EXPECT_EQ(LinesContaining("ERROR, DeleteOlderStudies, couldn't open database").size(), 1u);
}

}  // namespace
}  // namespace vrk::test
