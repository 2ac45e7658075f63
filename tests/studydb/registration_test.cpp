/*
 * Registers made-up DICOM objects in a fresh database and checks the Study, Series and Objects
 * rows, the log lines, and what remains after a refusal. A test changes fields of an ObjectSpec,
 * and Register turns them into both the object and its series folder, so the two agree unless a
 * test builds them by hand. Rows come back as text with a semicolon after each column, which is
 * why the expected strings end in one. LogLevel changes what is logged, so a test sets it before
 * the call whose lines it counts.
 */
#include "studydb/registration.h"

#include <algorithm>

#include "core/text_helpers.h"
#include "studydb/image_store.h"
#include "studydb/tables.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

std::string FolderOf(const ObjectSpec& fields) {
  return SeriesFolderOf(fields.date, CRC32Key(fields.study), CRC32Key(fields.series));
}

// Counts semicolons, which equals the number of columns as long as no stored value contains one.
// An added column therefore changes this count even if it is empty.
size_t Fields(const std::string& row) { return static_cast<size_t>(std::count(row.begin(), row.end(), ';')); }

class RegistrationTest : public StudyDbTest {
 protected:
  void SetUp() override {
    StudyDbTest::SetUp();
    CreateDB();
  }
  bool Register(const ObjectSpec& fields, const std::string& origin = "STORESCU") {
    return RegisterinDB(origin, MakeObject(fields), FolderOf(fields));
  }
  std::string StudyColumn(const std::string& column, const std::string& uid = ObjectSpec().study) {
    const auto rows = Rows("SELECT " + column + " FROM Study WHERE StudyInstanceUID = ?", {uid});
    return rows.empty() ? "<none>" : GetToken(1, ";", rows.front());
  }
};

TEST_F(RegistrationTest, FirstObjectMakesItsThreeRows) {
  ObjectSpec fields;
  fields.patientName = "O'Neil^Ann";
  DcmObj ds = MakeObject(fields);
  // The semicolon is stored as a blank, so this comes back as "Head  no contrast" with two blanks.
  // The apostrophe in the patient name gets the same treatment.
  ds.SetTag(0x0008, 0x1030, "Head; no contrast");
  ds.SetTag(0x0018, 0x1210, "B30f");
  ASSERT_TRUE(RegisterinDB("STORESCU", ds, FolderOf(fields)));

  const auto study = Rows("SELECT * FROM Study");
  ASSERT_EQ(study.size(), 1u);
  EXPECT_EQ(Fields(study[0]), 18u);
  // The image box appears as the CRC32 key of its path, not as the path itself. After the patient
  // name come five empty columns, which make up the 18.
  EXPECT_EQ(study[0], fields.study + ";20240102;101500;;Head  no contrast;ACC1;;CT;STORESCU;;" +
                          CRC32Key(ProgramFolder() + "imagebox") + ";PID1;O Neil^Ann;;;;;;");
  const auto series = Rows("SELECT * FROM Series");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0], fields.series + ";1;;;;CT;;;;;;" + FolderOf(fields) + ";" + fields.study + ";");
  const auto object = Rows("SELECT * FROM Objects");
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object[0], fields.sop + ";" + kCTImageStorage + ";1;;;0;;;;" + LocalDate() + ";" +
                           fields.series + ";" + fields.study + ";B30f;;N;");
  // NULL and empty text look alike in the joined row text, so typeof is needed to show that
  // BackupStatus is NULL and that ImageNumber is a number and not text.
  EXPECT_EQ(Rows("SELECT typeof(BackupStatus), typeof(ImageNumber) FROM Objects"),
            std::vector<std::string>{"null;integer;"});
}

TEST_F(RegistrationTest, SameObjectTwiceChangesNothing) {
  LogLevel = 1;
  ASSERT_TRUE(Register(ObjectSpec()));
  const auto before = Rows("SELECT * FROM Objects");
  // The different origin would show up in StationName if the second call rewrote the study. The
  // single information line at the end shows that the study was inserted once.
  ASSERT_TRUE(Register(ObjectSpec(), "OTHER"));
  EXPECT_EQ(Rows("SELECT * FROM Objects"), before);
  EXPECT_EQ(StudyColumn("StationName"), "STORESCU");
  EXPECT_EQ(LinesContaining("INFO, StudyDB::Insert, ").size(), 1u);
}

TEST_F(RegistrationTest, InformationLineFollowsTheLogLevel) {
  ASSERT_TRUE(Register(ObjectSpec()));
  EXPECT_TRUE(LinesContaining("INFO, StudyDB").empty());
  LogLevel = 1;
  ObjectSpec other;
  // The three UIDs change together so that a new study is inserted. An object of the known study
  // would add no such line, whatever the level.
  other.study = "1.2.3.9";
  other.series = "1.2.3.9.1";
  other.sop = "1.2.3.9.1.1";
  ASSERT_TRUE(Register(other));
  EXPECT_EQ(LinesContaining("INFO, StudyDB::Insert, "),
            std::vector<std::string>{"INFO, StudyDB::Insert, DOE^JOHN, PID1, 20240102, "});
}

TEST_F(RegistrationTest, StudyCollectsItsModalitiesInArrivalOrder) {
  struct Step {
    std::string modality, list;
  };
  // Each step gives the modality that arrives and the StudyModality expected right after it. An
  // empty first modality still counts as the start of the list, so adding CT joins "" and "CT"
  // with a dash and gives "-CT".
  const std::vector<std::vector<Step>> stories = {
      {{"CT", "CT"}, {"MR", "CT-MR"}, {"CT", "CT-MR"}},
      {{"", ""}, {"CT", "-CT"}},
      {{"OPT", "OPT"}, {"PT", "OPT-PT"}},  // a whole entry, never a part of one
      {{"MR", "MR"}, {"R", "MR-R"}},
  };
  int story = 0;
  for (const auto& steps : stories) {
    ObjectSpec fields;
    fields.study = "1.2.5." + std::to_string(++story);
    int object = 0;
    for (const Step& step : steps) {
      // A new series and object per step makes sure that the modality arrives with something new,
      // since a known object changes nothing.
      fields.series = fields.study + "." + std::to_string(++object);
      fields.sop = fields.series + ".1";
      fields.modality = step.modality;
      ASSERT_TRUE(Register(fields));
      EXPECT_EQ(StudyColumn("StudyModality", fields.study), step.list) << "story " << story;
    }
  }
}

// A listed entry may end at a dash or at a backslash, so CT is found in "CT\PT". The added value
// is not split: "CT\PT" added to "CT" is compared as one entry, is not found, and gives
// "CT-CT\PT".
TEST(ModalityListTest, AddsOnlyModalitiesNotYetListed) {
  EXPECT_EQ(ModalityListWith("MR-CT", "MR"), "MR-CT");
  EXPECT_EQ(ModalityListWith("CT\\PT", "CT"), "CT\\PT");
  EXPECT_EQ(ModalityListWith("CT", "CT\\PT"), "CT-CT\\PT");
  EXPECT_EQ(ModalityListWith("-CT", "CT"), "-CT");
  EXPECT_EQ(ModalityListWith("US", "IVUS"), "US-IVUS");
}

TEST_F(RegistrationTest, KnownObjectUnderAnotherStudyLeavesNoRowBehind) {
  ASSERT_TRUE(Register(ObjectSpec()));
  // The SOP Instance UID stays that of the stored object while study and series are new. The
  // refusal thus comes at the object step, after the study and series steps, and the counts below
  // show that neither of those leaves a row.
  ObjectSpec moved;
  moved.study = "1.2.7";
  moved.series = "1.2.7.1";
  EXPECT_FALSE(Register(moved));
  EXPECT_EQ(LinesContaining("ERROR, ObjectsDB::Insert, SOP:" + moved.sop +
                            " is in database with different StudyInstanceUID: " + ObjectSpec().study)
                .size(),
            1u);
  EXPECT_EQ(LinesContaining("ERROR, RegisterDB:object.Insert").size(), 1u);
  for (const std::string& line : log_.Messages()) EXPECT_NE(line.back(), ' ') << line;
  EXPECT_EQ(Count("Study"), 1u);  // the new study went with its refused object
  EXPECT_EQ(Count("Series"), 1u);
}

// A stored object sent again in another series of its study is refused: its row stays
// with its series, and the other series gets no row of its own.
TEST_F(RegistrationTest, KnownObjectUnderAnotherSeriesLeavesNoRowBehind) {
  ASSERT_TRUE(Register(ObjectSpec()));
  ObjectSpec moved;
  moved.series = ObjectSpec().study + ".2";
  EXPECT_FALSE(Register(moved));
  EXPECT_EQ(LinesContaining("ERROR, ObjectsDB::Insert, SOP:" + moved.sop +
                            " is in database with different SeriesInstanceUID: " + ObjectSpec().series + ", not " +
                            moved.series)
                .size(),
            1u);
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Objects"), std::vector<std::string>{ObjectSpec().series + ";"});
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Series"), std::vector<std::string>{ObjectSpec().series + ";"});
  EXPECT_TRUE(Register(ObjectSpec()));  // the same object in its own series is still welcome
}

TEST_F(RegistrationTest, KnownSeriesUnderAnotherStudyIsRefused) {
  ASSERT_TRUE(Register(ObjectSpec()));
  // Study and object are new and the series is the stored one, so the series check is what refuses
  // it, before the object is looked at.
  ObjectSpec moved;
  moved.study = "1.2.8";
  moved.sop = "1.2.8.1.1";
  EXPECT_FALSE(Register(moved));
  const std::string prefix = "ERROR, SeriesDB::Insert, SeriesUID:" + moved.series +
                             " is in database with different Study: " + ObjectSpec().study;
  // Comparing the whole line, not just its start, proves that nothing follows the study UID. At
  // level 1 the same message goes on with patient ID, name and study date.
  EXPECT_EQ(LinesContaining(prefix), std::vector<std::string>{prefix});  // no patient at level 0
  LogLevel = 1;
  EXPECT_FALSE(Register(moved));
  EXPECT_EQ(LinesContaining(prefix + ", PID1, DOE^JOHN, 20240102").size(), 1u);
  EXPECT_EQ(Count("Study"), 1u);
  EXPECT_EQ(Count("Objects"), 1u);
}

TEST_F(RegistrationTest, InstanceNumberBecomesAnIntegerOrZero) {
  // The whole text has to be one integer with an optional sign. "7.5" becomes 0, not 7, and
  // 99999999999 becomes 0 because it does not fit in 32 bits.
  const std::pair<std::string, int> cases[] = {{"7", 7}, {"", 0}, {"x", 0}, {"+3", 3}, {"-2", -2},
                                               {"7.5", 0}, {"99999999999", 0}};
  int n = 0;
  for (const auto& [given, stored] : cases) {
    ObjectSpec fields;
    // Each case needs its own SOP Instance UID. With a repeated one the object would count as
    // known and the first number would stay.
    fields.sop = fields.series + "." + std::to_string(++n);
    fields.instanceNumber = given;
    ASSERT_TRUE(Register(fields));
    EXPECT_EQ(Rows("SELECT ImageNumber FROM Objects WHERE SOPInstanceUID = ?", {fields.sop}),
              std::vector<std::string>{std::to_string(stored) + ";"})
        << "'" << given << "'";
  }
}

TEST_F(RegistrationTest, FailedLookUpFailsTheRegistration) {
  {
    // The inner block closes this connection before Register opens its own.
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("DROP TABLE Objects"), 0);
  }
  // A look-up that fails must not be read as "not there yet". The call reports failure, and no
  // study or series is left without its object.
  EXPECT_FALSE(Register(ObjectSpec()));
  EXPECT_EQ(LinesContaining("ERROR, dbLocate for: " + ObjectSpec().sop + ", no such table: Objects").size(), 1u);
  EXPECT_EQ(Count("Study"), 0u);
  EXPECT_EQ(Count("Series"), 0u);
}

TEST_F(RegistrationTest, UnusableKeysAreRefusedBeforeAnyRow) {
  // Each case spoils one UID: empty, with a slash, with a path that climbs, and 65 characters
  // long, one more than the 64 that DICOM allows.
  for (const auto& [field, value] : {std::pair<std::string ObjectSpec::*, std::string>{&ObjectSpec::study, ""},
                                     {&ObjectSpec::series, "1.2/3"},
                                     {&ObjectSpec::sop, "../../x"},
                                     {&ObjectSpec::sop, std::string(65, '1')}}) {
    ObjectSpec fields;
    fields.*field = value;
    // The folder comes from an unchanged ObjectSpec, so the spoiled UID is the sole reason for the
    // refusal. The call after the loop turns this round, with good UIDs and a folder that leaves
    // the store.
    EXPECT_FALSE(RegisterinDB("X", MakeObject(fields), FolderOf(ObjectSpec()))) << value;
  }
  EXPECT_FALSE(RegisterinDB("X", MakeObject(ObjectSpec()), "../../outside/"));
  EXPECT_EQ(Count("Study"), 0u);
}

TEST_F(RegistrationTest, UnopenableDatabaseWritesNothing) {
  // Registration opens the database without creating it. If it did create one, a lost database
  // would be replaced by an empty file, which the last check rules out.
  std::filesystem::remove(DatabasePath());
  EXPECT_FALSE(Register(ObjectSpec()));
  EXPECT_EQ(LinesContaining("ERROR, SQLdb(), ").size(), 1u);
  EXPECT_EQ(LinesContaining("ERROR, RegisterinDB, Couldn't open zelvani database").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(DatabasePath()));
}

TEST_F(RegistrationTest, ValuesWithQuotesAreFoundAgain) {
  // A value that dbInsert stores with a blank is looked up the same way.
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  StudyDB study;
  DcmObj ds = MakeObject(ObjectSpec());
  ds.SetTag(0x0020, 0x000D, "1.2.3'4");
  // Inserted through StudyDB directly, because registration checks UIDs first. The stored key is
  // "1.2.3 4", and dbLocate changes its value in the same way, so both the apostrophe and the
  // semicolon form find it. The shorter "1.2.3" does not, since the whole value is compared.
  ASSERT_TRUE(study.Insert(db, ds, "X"));
  EXPECT_EQ(dbLocate(db, "Study", "StudyInstanceUID", "1.2.3'4"), Lookup::Present);
  EXPECT_EQ(dbLocate(db, "Study", "StudyInstanceUID", "1.2.3;4"), Lookup::Present);
  EXPECT_EQ(dbLocate(db, "Study", "StudyInstanceUID", "1.2.3"), Lookup::Absent);
  // An expression in place of a column name gives Failed, which a caller can tell from Absent.
  EXPECT_EQ(dbLocate(db, "Study", "1=1 OR StudyInstanceUID", "x"), Lookup::Failed);
}

TEST_F(RegistrationTest, CallersTransactionKeepsItsOwnRows) {
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  // The caller owns this transaction, so a refused registration has to undo its own rows and leave
  // the transaction open. Rolling back everything would lose the first object and make the COMMIT
  // below fail.
  ASSERT_EQ(db.Exec("BEGIN IMMEDIATE"), 0);
  ASSERT_TRUE(RegisterDB(db, MakeObject(ObjectSpec()), "FROMFOLDER", FolderOf(ObjectSpec())));
  ObjectSpec moved;
  // Series and object stay those of the first registration, so the series step refuses this one
  // after the new study has had its turn.
  moved.study = "1.2.9";
  EXPECT_FALSE(RegisterDB(db, MakeObject(moved), "FROMFOLDER", FolderOf(moved)));
  ASSERT_EQ(db.Exec("COMMIT"), 0);
  EXPECT_EQ(Count("Study"), 1u);
  EXPECT_EQ(Count("Objects"), 1u);
}

}  // namespace
}  // namespace vrk::test
