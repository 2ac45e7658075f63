/*
 * Deletes studies and series from a store filled by the test fixture and compares database rows,
 * files, folders and log lines before and after. A study's deletion covers its objects' files, the
 * rows in three tables, the folders left empty and the entries in the routing database. When an
 * object can't be removed, files and rows must be just as they were; when only the study folder
 * can't go, the Study row alone remains. Other tests cover paths that lead out of the store,
 * incomplete records and the lock shared with registration.
 */
#include "studydb/deletion.h"

#include <fstream>
#include <future>
#include <mutex>

#include "query_rows.h"
#include "store_fixture.h"
#include "studydb/database_lock.h"
#include "studydb/tables.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

class DeletionTest : public StoreTest {
 protected:
  // Fills in no more than the UID and the name, so series and folders have to be found through the
  // database. The connection is opened per call, which also lets a test run this on another
  // thread.
  bool DeleteStudy(const ObjectSpec& fields, const std::string& name = "DOE^JOHN") {
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    StudyDB study;
    study.StudyInstanceUID = fields.study;
    study.PatientName = name;
    return study.Delete(db);
  }
  // The study's rows in the three tables, and the store's files and folders.
  struct Snapshot {
    size_t study, series, objects;
    std::set<std::string> store;
    // The defaulted comparison covers the three row counts and the set of store entries, so one
    // check notices a lost row as well as a lost or leftover file.
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take(const ObjectSpec& fields) {
    return {RowsOfStudy("Study", fields.study), RowsOfStudy("Series", fields.study), RowsOfStudy("Objects", fields.study),
            StoreEntries()};
  }
};

TEST_F(DeletionTest, StudyGoesWholeAndOthersStay) {
  // Study 1: two series, one of them re-dated into a second date folder by the check
  // of received values; study 2 shares the first date folder.
  Receive(ObjectAt(1, 1, 1));
  Receive(ObjectAt(1, 1, 2));
  Receive(ObjectAt(1, 2, 1, "20240105"));
  // Study 2 shares the date folder 20240102, which therefore has to outlive the deletion of study
  // 1.
  const std::string other = Receive(ObjectAt(2, 1, 1));
  const auto before = StoreEntries();
  ASSERT_EQ(RowsOfStudy("Series", ObjectAt(1, 1, 1).study), 2u);

  EXPECT_TRUE(DeleteStudy(ObjectAt(1, 1, 1)));
  EXPECT_EQ(RowsOfStudy("Study", ObjectAt(1, 1, 1).study) + RowsOfStudy("Series", ObjectAt(1, 1, 1).study) +
                RowsOfStudy("Objects", ObjectAt(1, 1, 1).study),
            0u);
  // Store entries are relative to the program folder, so its length is cut from the front. A file
  // "<program>/imagebox/20240102/S/E/x.dcm" gives "imagebox/20240102/S/E" here and
  // "imagebox/20240102/S" one level up.
  const std::string otherSeries = fs::path(other).parent_path().string().substr(ProgramFolder().size());
  const std::string otherStudy = fs::path(otherSeries).parent_path().string();
  // The whole store afterwards: the root, the shared date folder and what belongs to study 2. A
  // date folder that became empty is gone too.
  EXPECT_EQ(StoreEntries(), (std::set<std::string>{"imagebox", "imagebox/20240102", otherStudy, otherSeries,
                                                   other.substr(ProgramFolder().size())}));
  EXPECT_EQ(Count("Study"), 1u);
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_GT(before.size(), StoreEntries().size());
  EXPECT_EQ(LinesContaining("WARNING, Deleting Study for , StudyUID=" + ObjectAt(1, 1, 1).study).size(), 1u);
}

TEST_F(DeletionTest, ObjectsUnderEitherRootAreFound) {
  // Received objects now go under store/ and imported ones under imagebox/. One study has files
  // under both, and the deletion has to find them in either place.
  UseSeparateRoots();
  const std::string received = Receive(ObjectAt(1, 1, 1));
  const std::string imported = Import(ObjectAt(1, 2, 1));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  ASSERT_EQ(received.rfind(ProgramFolder() + "store/", 0), 0u);
  ASSERT_EQ(imported.rfind(ProgramFolder() + "imagebox/", 0), 0u);
  EXPECT_TRUE(DeleteStudy(ObjectAt(1, 1, 1)));
  // The two roots stay even when nothing is left in them.
  EXPECT_EQ(StoreEntries(), (std::set<std::string>{"imagebox", "store"}));
  EXPECT_EQ(Count("Objects"), 0u);
}

TEST_F(DeletionTest, FailedObjectQueryDeletesNothing) {
  Receive(ObjectAt(1, 1, 1));
  Receive(ObjectAt(1, 2, 1));
  const Snapshot before = Take(ObjectAt(1, 1, 1));
  // Makes the query for objects fail while the Study and Series tables can still be read.
  ExecSql("ALTER TABLE Objects RENAME TO ObjectsAway");
  EXPECT_FALSE(DeleteStudy(ObjectAt(1, 1, 1)));
  // The table needs its name back before the snapshot, which counts the rows in Objects.
  ExecSql("ALTER TABLE ObjectsAway RENAME TO Objects");
  EXPECT_EQ(Take(ObjectAt(1, 1, 1)), before);
  EXPECT_EQ(LinesContaining("ERROR, SeriesDB::Delete, deleting Objects files").size(), 1u);
}

TEST_F(DeletionTest, AnObjectThatCannotGoKeepsTheWholeStudy) {
  Receive(ObjectAt(1, 1, 1));
  Receive(ObjectAt(1, 1, 2));
  // Lies in the second series, so the deletion has already dealt with the first series' files when
  // it fails here and has to put them back.
  const std::string last = Receive(ObjectAt(1, 2, 1));
  // The last object's file is a link to a file outside the store: never followed,
  // never removed, and the deletion stops before any row goes.
  const std::string outside = ProgramFolder() + "outside.dcm";
  fs::rename(last, outside);
  fs::create_symlink(outside, last);
  // Taken after the file was replaced by the link, as the deletion has to restore this state and
  // not the one before it.
  const Snapshot before = Take(ObjectAt(1, 1, 1));
  EXPECT_FALSE(DeleteStudy(ObjectAt(1, 1, 1)));
  EXPECT_EQ(Take(ObjectAt(1, 1, 1)), before);  // the first series' files are back in place
  EXPECT_TRUE(fs::is_regular_file(outside));
  EXPECT_EQ(LinesContaining("ERROR, SeriesDB::DeleteObjects, deleting " + last + ", not a regular file").size(), 1u);

  // A file that is missing under both roots stops it the same way.
  fs::remove(last);
  // A new snapshot is needed, since removing the link has changed the store.
  const Snapshot missing = Take(ObjectAt(1, 1, 1));
  EXPECT_FALSE(DeleteStudy(ObjectAt(1, 1, 1)));
  EXPECT_EQ(Take(ObjectAt(1, 1, 1)), missing);
  EXPECT_EQ(LinesContaining("ERROR, SeriesDB::DeleteObjects, deleting " + last + ", no such file").size(), 1u);
}

TEST_F(DeletionTest, UnknownFileKeepsItsFolderAndTheStudyRow) {
  const std::string file = Receive(ObjectAt(1, 1, 1));
  // The first step up leads to the series folder, the second to the study folder. The slash at the
  // end matches the folder name as it is logged.
  const std::string studyFolder = fs::path(file).parent_path().parent_path().string() + "/";
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // deletion starts.
  std::ofstream(studyFolder + "notes.txt") << "not ours";
  // The unknown file stops the removal of the study folder. By then the series folder and the rows
  // of series and objects have gone, and they are not brought back.
  EXPECT_FALSE(DeleteStudy(ObjectAt(1, 1, 1)));
  EXPECT_EQ(RowsOfStudy("Study", ObjectAt(1, 1, 1).study), 1u);
  EXPECT_EQ(RowsOfStudy("Series", ObjectAt(1, 1, 1).study), 0u);
  EXPECT_EQ(Count("Objects"), 0u);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
  EXPECT_TRUE(fs::exists(studyFolder + "notes.txt"));
  EXPECT_EQ(LinesContaining("ERROR, StudyDB::Delete, deleting folder: " + studyFolder).size(), 1u);
}

TEST_F(DeletionTest, StoredPathsOutsideTheStoreAreNeverUsed) {
  // A database whose series path climbs out of the root, and a file where it leads.
  const std::string victim = ProgramFolder() + "victim/1.2.3.dcm";
  fs::create_directories(ProgramFolder() + "victim");
  std::ofstream(victim) << "keep";
  InsertRow("Study", {{"StudyInstanceUID", "1.2"}});
  // From the root imagebox/ this path leads to victim/ beside it, and the object 1.2.3 below names
  // exactly the file 1.2.3.dcm there.
  InsertRow("Series", {{"SeriesInstanceUID", "1.2.1"}, {"StudyInstanceUID", "1.2"}, {"SeriesPath", "../victim/"}});
  InsertRow("Objects", {{"SOPInstanceUID", "1.2.3"}, {"SeriesInstanceUID", "1.2.1"}, {"StudyInstanceUID", "1.2"}});
  ObjectSpec fields;
  fields.study = "1.2";
  EXPECT_FALSE(DeleteStudy(fields));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(Count("Objects"), 1u);
  EXPECT_EQ(LinesContaining("not a name of the image store").size(), 1u);

  // The same through a link inside the store.
  fs::create_directories(ProgramFolder() + "imagebox/20240102/0000000A");
  // The stored path now has the regular form of date, study and series folder, so its name gives
  // nothing away. It leads outside only once the link is followed.
  fs::create_directory_symlink(ProgramFolder() + "victim", ProgramFolder() + "imagebox/20240102/0000000A/0000000B");
  ExecSql("UPDATE Series SET SeriesPath = '20240102/0000000A/0000000B/'");
  EXPECT_FALSE(DeleteStudy(fields));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_EQ(LinesContaining("outside the image store").size(), 1u);
}

TEST_F(DeletionTest, StudyWithoutSeriesTakesItsRoutingRows) {
  InsertRow("Study", {{"StudyInstanceUID", "1.5"}});
  {
    // The block closes this connection before the deletion opens the routing database itself.
    SQLdb routing("zelvanirouter", kOpenCreate, false);
    ASSERT_EQ(routing.Exec("CREATE TABLE Routing (StudyInstanceUID VARCHAR(64), Destination VARCHAR(16))"), 0);
    ASSERT_EQ(routing.Exec("INSERT INTO Routing VALUES ('1.5', 'A'), ('1.5', 'B'), ('1.6', 'A')"), 0);
  }
  ObjectSpec fields;
  fields.study = "1.5";
  EXPECT_TRUE(DeleteStudy(fields));
  EXPECT_EQ(Count("Study"), 0u);
  SQLdb routing("zelvanirouter", kOpenReadOnly, false);
  RowList rows;
  ASSERT_EQ(routing.Query("SELECT StudyInstanceUID FROM Routing", rows), 0);
  // Both rows of study 1.5 are gone and the one of 1.6 stays. Each value in a fetched row is
  // followed by a semicolon.
  EXPECT_EQ(rows, RowList{"1.6;"});
  EXPECT_EQ(LinesContaining("INFO, StudyDB::Delete, Study deleted: 1.5").size(), 1u);
  EXPECT_EQ(LinesContaining("INFO, Deleted entries for: 1.5 from routing").size(), 1u);
}

TEST_F(DeletionTest, MissingRoutingDatabaseDoesNotStopTheDeletion) {
  InsertRow("Study", {{"StudyInstanceUID", "1.5"}});
  ObjectSpec fields;
  fields.study = "1.5";
  // No routing database was created here. That is logged as an error, but the study still goes and
  // the result is true.
  EXPECT_TRUE(DeleteStudy(fields));
  EXPECT_EQ(Count("Study"), 0u);
  EXPECT_EQ(LinesContaining("ERROR, can't open zelvanirouter database").size(), 1u);
}

TEST_F(DeletionTest, SeriesGoesAloneWithItsFolder) {
  const std::string first = Receive(ObjectAt(1, 1, 1));
  const std::string second = Receive(ObjectAt(1, 2, 1));
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  SeriesDB series;
  series.SeriesInstanceUID = ObjectAt(1, 1, 1).series;
  series.StudyInstanceUID = ObjectAt(1, 1, 1).study;
  // A series deleted directly must bring its folder along. It is built from the date and the CRC32
  // keys of both UIDs, as the path under the store's root.
  series.seriesFolder = SeriesFolderOf("20240102", CRC32Key(series.StudyInstanceUID), CRC32Key(series.SeriesInstanceUID));
  EXPECT_TRUE(series.Delete(db));
  EXPECT_FALSE(fs::exists(fs::path(first).parent_path()));
  // The second series lies in the same study folder, so that folder has to stay when the first
  // series goes.
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(RowsOfStudy("Study", series.StudyInstanceUID), 1u);
  EXPECT_EQ(RowsOfStudy("Series", series.StudyInstanceUID), 1u);
  EXPECT_EQ(RowsOfStudy("Objects", series.StudyInstanceUID), 1u);
}

TEST_F(DeletionTest, IncompleteRecordsAreRefusedInOrder) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  // Each of the first three cases fills in the field whose absence stopped the one before, so the
  // messages also fix the order of the checks. The last has every field, but its folder climbs out
  // of the store.
  const struct {
    std::string series, folder, study, line;
  } cases[] = {
      {"", "", "", "ERROR, SeriesDB::Delete, SeriesInstanceUID is empty"},
      {"1.2.1", "", "", "ERROR, SeriesDB::Delete, SeriesPath is empty"},
      {"1.2.1", "20240102/0000000A/0000000B/", "", "ERROR, SeriesDB::Delete, StudyInstanceUID is empty"},
      {"1.2.1", "../../", "1.2", "ERROR, SeriesDB::Delete, SeriesPath is not a folder of the image store: ../../"},
  };
  for (const auto& c : cases) {
    SeriesDB series;
    series.SeriesInstanceUID = c.series;
    series.seriesFolder = c.folder;
    series.StudyInstanceUID = c.study;
    EXPECT_FALSE(series.Delete(db));
    EXPECT_EQ(LinesContaining(c.line).size(), 1u) << c.line;
  }
  StudyDB study;
  EXPECT_FALSE(study.Delete(db));
  EXPECT_EQ(LinesContaining("ERROR, StudyDB::Delete, StudyInstanceUID is empty").size(), 1u);
  study.StudyInstanceUID = "1.2";
  // Begins a transaction on the very connection that is handed to Delete, which has to refuse it
  // although the UID is now set.
  ASSERT_EQ(db.Exec("BEGIN"), 0);
  EXPECT_FALSE(study.Delete(db));
  EXPECT_EQ(LinesContaining("ERROR, StudyDB::Delete, called inside a transaction").size(), 1u);
}

TEST_F(DeletionTest, DeletionWaitsForTheDatabaseLock) {
  Receive(ObjectAt(1, 1, 1));
  // The test holds the lock itself, in the role of a registration still at work.
  std::unique_lock<std::mutex> registration(DatabaseLock());
  // The async policy forces a thread of its own. A deferred call would not start until get, and
  // the wait below would report deferred instead of timeout.
  auto deletion = std::async(std::launch::async, [this] { return DeleteStudy(ObjectAt(1, 1, 1)); });
  // Still running after 200 ms means that the deletion is blocked, and the object's row is
  // untouched so far.
  EXPECT_EQ(deletion.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(Count("Objects"), 1u);
  // The lock has to be released before get, which would otherwise wait for a deletion that can't
  // proceed.
  registration.unlock();
  EXPECT_TRUE(deletion.get());
  EXPECT_EQ(Count("Objects"), 0u);
}

}  // namespace
}  // namespace vrk::test
