/*
 * Stores objects that the program makes itself and checks the file in the image box together with
 * its database rows. StoreSelfMadeObject writes the file first and registers it second, so the
 * failure tests break one half and make sure that the other leaves nothing behind. NewObject may
 * give the object another UID to avoid a clash, while ReplaceOwn needs the object to be stored
 * already in the same series.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/uid.h"
#include "store_fixture.h"
#include "studydb/image_store.h"
#include "studydb/self_made_object.h"

namespace vrk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBasicTextSR = "1.2.840.10008.5.1.4.1.1.88.11";

class SelfMadeObjectTest : public test::StoreTest {
 protected:
  // A report-like object of study 1, in a series of its own.
  static DcmObj Made(const std::string& sop, const std::string& series = "1.2.826.0.1.3680043.2.5.1.900") {
    test::ObjectSpec fields = ObjectAt(1, 900, 1);
    fields.series = series;
    fields.sop = sop;
    fields.modality = "SR";
    fields.sopClass = kBasicTextSR;
    DcmObj ds = test::MakeObject(fields);
    // This UID is Explicit VR Little Endian, so the flag below has to be true to agree with it.
    ds.transferSyntax = "1.2.840.10008.1.2.1";
    ds.explicitVR = true;
    return ds;
  }

  size_t FilesUnder(const std::string& folder) {
    size_t files = 0;
    // The iterator throws on a folder that does not exist, and a store that wrote nothing may not
    // have made one. Such a folder counts as zero files.
    if (!fs::exists(folder)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) files += entry.is_regular_file();
    return files;
  }
};

TEST_F(SelfMadeObjectTest, ANewObjectIsWrittenThenRegistered) {
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject, &path));
  // Works out the expected folder from the study date and the keys of both UIDs. The same text
  // must end up in SeriesPath, or the file could not be found from the database.
  const std::string folder = SeriesFolderOf("20240102", CRC32Key(ds.GetString(0x0020, 0x000D)),
                                            CRC32Key(ds.GetString(0x0020, 0x000E)));
  EXPECT_EQ(path, ObjectFilePath(StoreRoot::Program, folder, "1.2.826.0.1.3680043.2.5.1.900.1"));
  DcmObj back;
  ASSERT_TRUE(back.Read(path));
  EXPECT_EQ(back.GetString(0x0008, 0x0018), "1.2.826.0.1.3680043.2.5.1.900.1");
  EXPECT_EQ(Rows("SELECT SeriesPath FROM Series WHERE SeriesInstanceUID=?", {ds.GetString(0x0020, 0x000E)}),
            std::vector<std::string>{folder + ";"});
  EXPECT_EQ(Rows("SELECT StationName FROM Study").front(), "FROMREPORT;");
  // The file may be read and written by its owner and by nobody else. The comparison is exact, so
  // one extra permission bit fails the test.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FilesUnder(fs::path(path).parent_path().string()), 1u);  // no temporary left
}

TEST_F(SelfMadeObjectTest, ATakenUIDNeverReplacesTheObjectThatHoldsIt) {
  DcmObj first = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  std::string firstPath;
  ASSERT_TRUE(StoreSelfMadeObject(first, "FROMREPORT", SelfMadeWrite::NewObject, &firstPath));
  DcmObj second = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  second.SetTag(0x0010, 0x0010, "SECOND^OBJECT");
  std::string secondPath;
  ASSERT_TRUE(StoreSelfMadeObject(second, "FROMREPORT", SelfMadeWrite::NewObject, &secondPath));
  // The new UID is written into the caller's object, so the caller can see under which UID it was
  // stored.
  EXPECT_NE(second.GetString(0x0008, 0x0018), "1.2.826.0.1.3680043.2.5.1.900.1");
  EXPECT_NE(secondPath, firstPath);
  // The path alone does not prove that the first file survived. Its patient name is read back, as
  // the second object carries another one.
  DcmObj stored;
  ASSERT_TRUE(stored.Read(firstPath));
  EXPECT_EQ(stored.GetString(0x0010, 0x0010), "DOE^JOHN");
  EXPECT_EQ(Count("Objects"), 2u);
  EXPECT_FALSE(LinesContaining("is taken; the object is stored as").empty());
}

TEST_F(SelfMadeObjectTest, AFileWithoutARowIsNotOverwritten) {
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.7");
  const std::string folder = SeriesFolderOf("20240102", CRC32Key(ds.GetString(0x0020, 0x000D)),
                                            CRC32Key(ds.GetString(0x0020, 0x000E)));
  const std::string squatter = ObjectFilePath(StoreRoot::Program, folder, "1.2.826.0.1.3680043.2.5.1.900.7");
  fs::create_directories(fs::path(squatter).parent_path());
  // There is a file but no Objects row, so asking the database would not reveal the clash. The
  // store has to notice the file itself and choose another name.
  std::ofstream(squatter) << "left by someone";
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject, &path));
  EXPECT_NE(path, squatter);
  std::ifstream in(squatter);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "left by someone");
}

TEST_F(SelfMadeObjectTest, AFailedRegistrationLeavesNoFile) {
  {
    // The table goes while the folders stay usable, so the write succeeds and registration fails.
    // The file already written then has to be removed again.
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    ASSERT_EQ(db.Exec("DROP TABLE Objects"), 0);
  }
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  EXPECT_FALSE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject));
  EXPECT_EQ(FilesUnder(ProgramFolder() + "imagebox"), 0u);
  EXPECT_FALSE(LinesContaining("the object was not registered; its file is removed").empty());
}

TEST_F(SelfMadeObjectTest, AFailedWriteLeavesNoRow) {
  fs::create_directories(ProgramFolder() + "imagebox");
  // A plain file has the name of the date folder, so the folders below it cannot be made. The
  // write fails before anything is registered.
  std::ofstream(ProgramFolder() + "imagebox/20240102") << "a file where the date folder goes";
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  EXPECT_FALSE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject));
  EXPECT_EQ(Count("Objects"), 0u);
  EXPECT_EQ(Count("Series"), 0u);
}

TEST_F(SelfMadeObjectTest, ASeriesOfAnotherStudyIsNotJoined) {
  Receive(ObjectAt(2, 1, 1));
  // The object belongs to study 1 but names a series already stored under study 2. The one object
  // counted below is the one received before.
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1", ObjectAt(2, 1, 1).series);
  EXPECT_FALSE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject));
  EXPECT_EQ(Count("Objects"), 1u);
}

TEST_F(SelfMadeObjectTest, AnEditedObjectReplacesItsOwnFileOnly) {
  DcmObj first = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(first, "FROMREPORT", SelfMadeWrite::NewObject, &path));
  DcmObj edited = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  edited.SetTag(0x0008, 0x103E, "EDITED");
  std::string editedPath;
  // Replacing keeps path and row: the new content is read from the old path, and the number of
  // objects stays at one.
  ASSERT_TRUE(StoreSelfMadeObject(edited, "FROMREPORT", SelfMadeWrite::ReplaceOwn, &editedPath));
  EXPECT_EQ(editedPath, path);
  DcmObj back;
  ASSERT_TRUE(back.Read(path));
  EXPECT_EQ(back.GetString(0x0008, 0x103E), "EDITED");
  EXPECT_EQ(Count("Objects"), 1u);
  // Nothing stored under that UID in that series: nothing to replace.
  DcmObj stranger = Made("1.2.826.0.1.3680043.2.5.1.900.2");
  EXPECT_FALSE(StoreSelfMadeObject(stranger, "FROMREPORT", SelfMadeWrite::ReplaceOwn));
  // The UID is known here, but in another series. ReplaceOwn checks both, so a matching object UID
  // is not enough.
  DcmObj moved = Made("1.2.826.0.1.3680043.2.5.1.900.1", "1.2.826.0.1.3680043.2.5.1.901");
  EXPECT_FALSE(StoreSelfMadeObject(moved, "FROMREPORT", SelfMadeWrite::ReplaceOwn));
}

TEST_F(SelfMadeObjectTest, ObjectsWithoutValidUIDsAreRefused) {
  // One of study, series and object UID is spoiled at a time and the other two stay valid, so each
  // has to be checked on its own.
  for (auto [group, element] : {std::pair<uint16_t, uint16_t>{0x0020, 0x000D}, {0x0020, 0x000E}, {0x0008, 0x0018}}) {
    DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1");
    ds.SetTag(group, element, "../../etc");
    EXPECT_FALSE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject));
  }
  EXPECT_EQ(FilesUnder(ProgramFolder() + "imagebox"), 0u);
}

TEST_F(SelfMadeObjectTest, AStudyWithoutDateGoesUnderToday) {
  DcmObj ds = Made("1.2.826.0.1.3680043.2.5.1.900.1");
  // The study date names the first folder below the image box. Without one, today's date takes its
  // place, so that part of the path is not empty.
  ds.SetTag(0x0008, 0x0020, "");
  std::string path;
  ASSERT_TRUE(StoreSelfMadeObject(ds, "FROMREPORT", SelfMadeWrite::NewObject, &path));
  EXPECT_NE(path.find("/imagebox/" + LocalDate() + "/"), std::string::npos) << path;
}

}  // namespace
}  // namespace vrk
