/*
 * Checks how a new object or series gets its UID: the wanted one is kept if it is valid and free,
 * and otherwise a fresh one takes its place. Whether it is free depends on the database rows and,
 * for an object, also on the files in the folder given. A series UID that is already taken may
 * still be kept when the caller asks to join that series and its study and kind agree. Each test
 * begins with one received object, whose UIDs serve as the taken ones.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/uid.h"
#include "store_fixture.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"

namespace vrk {
namespace {

// Receives one object before each test; stored_ keeps its fields so that tests can ask for its
// study, series and SOP UIDs again.
class NewObjectUIDTest : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    stored_ = ObjectAt(1, 1, 1);
    Receive(stored_);
  }
  test::ObjectSpec stored_;
};

TEST_F(NewObjectUIDTest, AFreeUIDIsKept) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  EXPECT_EQ(NewObjectSOPInstanceUID(db, "1.2.3.4.5", "", "99"), "1.2.3.4.5");
  EXPECT_EQ(NewObjectSeriesUID(db, "1.2.3.4.200", nullptr, "99"), "1.2.3.4.200");
  EXPECT_FALSE(IsUIDTaken(db, "1.2.3.4.5"));
}

TEST_F(NewObjectUIDTest, AUIDTheDatabaseHoldsIsReplaced) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  // A UID is taken whatever level it belongs to: a study's UID is refused for a new object or
  // series just as an object's is.
  for (const std::string& taken : {stored_.study, stored_.series, stored_.sop}) {
    EXPECT_TRUE(IsUIDTaken(db, taken));
    const std::string sop = NewObjectSOPInstanceUID(db, taken, "", "99");
    const std::string series = NewObjectSeriesUID(db, taken, nullptr, "99");
    for (const std::string& replacement : {sop, series}) {
      EXPECT_NE(replacement, taken);
      EXPECT_TRUE(IsValidUID(replacement)) << replacement;
      EXPECT_FALSE(IsUIDTaken(db, replacement));
    }
    // Two requests for the same taken UID must not end in one shared replacement.
    EXPECT_NE(sop, series);
  }
}

TEST_F(NewObjectUIDTest, AUIDThatIsNoValidUIDIsReplacedAndAnEmptyComponentFilled) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  // 72 characters, above the limit of 64.
  const std::string tooLong = "1." + std::string(70, '2');
  EXPECT_NE(NewObjectSOPInstanceUID(db, tooLong, "", "99"), tooLong);
  EXPECT_TRUE(IsValidUID(NewObjectSOPInstanceUID(db, "1.2.x", "", "99")));
  // An empty component is repaired with a 0 and the rest of the UID kept, unlike "1.2.x", which is
  // replaced.
  EXPECT_EQ(NewObjectSeriesUID(db, "1.2..9.1.200", nullptr, "99"), "1.2.0.9.1.200");
  EXPECT_EQ(NewObjectSOPInstanceUID(db, "1.2.", "", "99"), "1.2.0");
}

TEST_F(NewObjectUIDTest, AFileInTheStoreWithoutARowKeepsItsName) {
  const std::string folder = "20240102/0000ABCD/0000DCBA/";
  // The folder and file have no row in the database, so only a look at the disk can show that the
  // name is in use.
  const std::string path = ObjectFilePath(StoreRoot::Program, folder, "1.2.3.9");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "another object";
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  EXPECT_NE(NewObjectSOPInstanceUID(db, "1.2.3.9", folder, "99"), "1.2.3.9");
  EXPECT_EQ(NewObjectSOPInstanceUID(db, "1.2.3.9", "", "99"), "1.2.3.9");  // no folder: rows only
}

TEST_F(NewObjectUIDTest, ASeriesIsJoinedOnlyWhenItIsOfTheSameStudyAndKind) {
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  // The stored series: study 1, modality CT, no description.
  const struct {
    SeriesToJoin join;
    bool joined;
  } cases[] = {
      {{stored_.study, "CT", ""}, true},
      {{"1.2.826.0.1.3680043.2.5.9", "CT", ""}, false},
      {{stored_.study, "AU", ""}, false},
      {{stored_.study, "CT", "AUDIO-REPORT"}, false},
  };
  for (const auto& c : cases) {
    // The UID is in the database in all four cases, so getting it back means the series was
    // joined. Study, modality and description must all match; one difference brings a new UID.
    const std::string uid = NewObjectSeriesUID(db, stored_.series, &c.join, "99");
    EXPECT_EQ(uid == stored_.series, c.joined) << c.join.studyInstanceUID << " " << c.join.modality;
  }
  // A study's or object's UID is never a series to join.
  const SeriesToJoin any{stored_.study, "CT", ""};
  // The study and modality match here, but the UID belongs to an object.
  EXPECT_NE(NewObjectSeriesUID(db, stored_.sop, &any, "99"), stored_.sop);
}

TEST_F(NewObjectUIDTest, WithoutADatabaseEveryUIDIsANewOne) {
  std::filesystem::remove(DatabasePath());
  SQLdb db("nonexistent", kOpenReadOnly, false);
  ASSERT_FALSE(db.isOpen);
  // A database that is not open cannot show that a UID is free, so even an unused one counts as
  // taken and is replaced.
  EXPECT_TRUE(IsUIDTaken(db, "1.2.3"));
  const std::string a = NewObjectSOPInstanceUID(db, "1.2.3", "", "99");
  const std::string b = NewObjectSOPInstanceUID(db, "1.2.3", "", "99");
  EXPECT_NE(a, "1.2.3");
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace vrk
