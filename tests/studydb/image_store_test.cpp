/*
 * Pins down how the image store names and finds its files. A UID becomes an eight-digit CRC32 key;
 * a date, a study key and a series key make the relative series folder; that folder and a UID make
 * a file path under one of the roots. A part that fails its check yields an empty string, so the
 * tests look for emptiness where input is unsafe. The first tests need only their arguments, while
 * the ImageStoreTest ones work in the fixture's program folder and may replace the current
 * ScpSetup, which the path functions read at each call.
 */
#include "studydb/image_store.h"

#include <filesystem>
#include <fstream>

#include "core/uid.h"
#include "studydb/log_text.h"
#include "studydb/registration.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

// "123456789" with CBF43926 is the well-known check value of CRC-32. "62" is there for its small
// checksum: 12D20A must be padded to 0012D20A, since folder names rely on a fixed width of eight.
// Empty text gives eight zeros.
TEST(CRC32KeyTest, EightUpperCaseDigits) {
  struct Case {
    std::string text, key;
  };
  for (const Case& c : {Case{"", "00000000"}, Case{"123456789", "CBF43926"},
                        Case{"a", "E8B7BE43"}, Case{"1.2.840.10008.1.2", "3628B3A3"}, Case{"62", "0012D20A"}}) {
    EXPECT_EQ(CRC32Key(c.text), c.key) << c.text;
  }
}

// The padding must not reach the checksum, or the same UID would lead to different folders
// depending on how a sender padded it. The study UID carries a closing NUL, the series UID a blank
// on both sides. A data set without the element gets the key of empty text.
TEST(CRC32KeyTest, KeysComeFromTheTrimmedUIDs) {
  DcmObj padded;
  const uint8_t withNul[] = {'1', '.', '2', '.', '3', 0};
  padded.Append(DcmTag(0x0020, 0x000D, sizeof withNul, withNul, "UI"));
  padded.Append(DcmTag(0x0020, 0x000E, std::string_view(" 1.2.3.4 "), "UI"));
  EXPECT_EQ(GetStudyKey(padded), CRC32Key("1.2.3"));
  EXPECT_EQ(GetSeriesKey(padded), CRC32Key("1.2.3.4"));
  EXPECT_EQ(GetStudyKey(DcmObj()), "00000000");
}

TEST(StoreNamesTest, SeriesFolderTakesOnlySafeParts) {
  const std::string key = CRC32Key("1.2.3");
  struct Case {
    std::string date, studyKey, seriesKey;
    bool made;
  };
  // The date must be exactly eight digits, so seven, nine and dashed forms fail. "../12345" is
  // eight characters long, which shows that a key is checked by its characters as well as its
  // length, and "abcdef12" shows that lower-case digits are refused.
  for (const Case& c : {Case{"20240102", key, key, true}, Case{"../../x", key, key, false},
                        Case{"2024010", key, key, false}, Case{"202401023", key, key, false},
                        Case{"2024-1-2", key, key, false}, Case{"20240102", "../12345", key, false},
                        Case{"20240102", key, "abcdef12", false}, Case{"", key, key, false}}) {
    const std::string folder = SeriesFolderOf(c.date, c.studyKey, c.seriesKey);
    EXPECT_EQ(!folder.empty(), c.made) << c.date << " " << c.studyKey << " " << c.seriesKey;
    if (c.made) {
      EXPECT_EQ(folder, c.date + "/" + key + "/" + key + "/");
    }
  }
}

// The UID cases cover foreign characters, empty components at the start, middle and end, no text,
// and one character too many. The folder cases cover climbing, absolute paths, a missing closing
// slash and an empty component.
TEST(StoreNamesTest, UnsafeFoldersAndUIDsNameNoFile) {
  const std::string folder = "20240102/0000000A/0000000B/";
  struct Case {
    std::string folder, uid;
  };
  for (const Case& c : {Case{folder, "../../etc/passwd"}, Case{folder, "1.2/3"}, Case{folder, "1..2"},
                        Case{folder, ".1.2"}, Case{folder, "1.2."}, Case{folder, std::string(65, '1')},
                        Case{folder, ""}, Case{"../x/", "1.2"}, Case{"/abs/", "1.2"},
                        Case{"a/../../b/", "1.2"}, Case{"20240102", "1.2"}, Case{"a//", "1.2"}}) {
    EXPECT_EQ(ObjectFilePath(StoreRoot::Program, c.folder, c.uid), "") << c.folder << " " << c.uid;
  }
  // The counterpart to the refusals: the same folder with a UID of 64 characters, the longest
  // allowed, does name a file. Without it the cases above could pass because the folder itself was
  // refused.
  EXPECT_NE(ObjectFilePath(StoreRoot::Program, folder, std::string(64, '1')), "");
}

// A plain comparison of prefixes would let "/a/imagebox2/x" through, so the match has to end at a
// slash. The root itself does not count as below it, and a path with ".." is refused although its
// text begins with the root.
TEST(StoreNamesTest, UnderRootMeansStrictlyBelowIt) {
  EXPECT_TRUE(IsUnderRoot("/a/imagebox", "/a/imagebox/x/y.dcm"));
  EXPECT_TRUE(IsUnderRoot("/a/imagebox/", "/a/imagebox/x"));
  EXPECT_FALSE(IsUnderRoot("/a/imagebox", "/a/imagebox"));
  EXPECT_FALSE(IsUnderRoot("/a/imagebox", "/a/imagebox2/x"));
  EXPECT_FALSE(IsUnderRoot("/a/imagebox", "/a/imagebox/../x"));
  EXPECT_FALSE(IsUnderRoot("/a/imagebox", "/b/x"));
}

using ImageStoreTest = StudyDbTest;

TEST_F(ImageStoreTest, RootsFollowTheSettingAndTheProgramFolder) {
  EXPECT_EQ(RootFolder(StoreRoot::Configured), ProgramFolder() + "imagebox");
  EXPECT_EQ(RootFolder(StoreRoot::Program), ProgramFolder() + "imagebox");
  EXPECT_EQ(RootFolder(StoreRoot::Rejected), ProgramFolder() + "rejected");
  // Until the setting changes, the configured and the program root are the same folder. Moving
  // Imagebox separates them, and only StoreRoot::Configured may follow.
  ScpSetup setup = CurrentScpSetup();
  setup.Imagebox = ProgramFolder() + "elsewhere";
  SetScpSetup(setup);
  // GetImageFolder gets a database that cannot be opened and must still answer from the setup.
  SQLdb closed("missing", kOpenReadOnly, false);
  EXPECT_EQ(GetImageFolder(closed, "1.2.3"), ProgramFolder() + "elsewhere");
  const std::string folder = "20240102/0000000A/0000000B/";
  EXPECT_EQ(ObjectFilePath(StoreRoot::Configured, folder, "1.2.3"),
            ProgramFolder() + "elsewhere/" + folder + "1.2.3.dcm");
  EXPECT_EQ(ObjectFilePath(StoreRoot::Program, folder, "1.2.3"),
            ProgramFolder() + "imagebox/" + folder + "1.2.3.dcm");
}

TEST_F(ImageStoreTest, FindsAnObjectUnderEitherRoot) {
  ScpSetup setup = CurrentScpSetup();
  setup.Imagebox = ProgramFolder() + "received";
  SetScpSetup(setup);
  const std::string folder = "20240102/0000000A/0000000B/";
  // Both folders must exist first, because an ofstream creates no directories and would fail
  // without a word.
  for (const char* root : {"received/", "imagebox/"}) {
    std::filesystem::create_directories(ProgramFolder() + root + folder);
  }
  // Each object lies under one root only: 1.2 under the program's, 1.3 under the configured one. A
  // search that stopped at the first root would miss one of them.
  std::ofstream(ProgramFolder() + "imagebox/" + folder + "1.2.dcm").put('x');
  std::ofstream(ProgramFolder() + "received/" + folder + "1.3.dcm").put('x');
  EXPECT_EQ(FindObjectFile(folder, "1.2"), ProgramFolder() + "imagebox/" + folder + "1.2.dcm");
  EXPECT_EQ(FindObjectFile(folder, "1.3"), ProgramFolder() + "received/" + folder + "1.3.dcm");
  EXPECT_EQ(FindObjectFile(folder, "1.4"), "");
}

TEST_F(ImageStoreTest, SeriesPathComesBackWithItsClosingSlash) {
  CreateDB();
  {
    // The writing connection lives in its own block, so it is gone before the read-only one opens.
    SQLdb db(kStudyDatabase, kOpenReadWrite, false);
    const std::string insert = "INSERT INTO Series (SeriesInstanceUID, SeriesPath) VALUES (?, ?)";
    ASSERT_EQ(db.Exec(insert, {"1.1", "20240102/0000000A/0000000B/"}), 0);
    ASSERT_EQ(db.Exec(insert, {"1.2", "20240102/0000000A/0000000C"}), 0);
    ASSERT_EQ(db.Exec(insert, {"1.3", ""}), 0);
    ASSERT_EQ(db.Exec(insert, {"1.4", "../../../etc/"}), 0);
    ASSERT_EQ(db.Exec(insert, {"1.5", "/etc/"}), 0);
  }
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  EXPECT_EQ(GetSeriesPath(db, "1.1"), "20240102/0000000A/0000000B/");
  EXPECT_EQ(GetSeriesPath(db, "1.2"), "20240102/0000000A/0000000C/");
  EXPECT_EQ(GetSeriesPath(db, "1.3"), "");
  EXPECT_EQ(LinesContaining("ERROR, SeriesPath is empty for 1.3").size(), 1u);
  EXPECT_EQ(GetSeriesPath(db, "1.4"), "");
  EXPECT_EQ(GetSeriesPath(db, "1.5"), "");
  // One line each for 1.4, which climbs, and 1.5, which is absolute.
  EXPECT_EQ(LinesContaining("ERROR, GetSeriesPath, unsafe SeriesPath for ").size(), 2u);
  EXPECT_EQ(GetSeriesPath(db, "9.9"), "");
  EXPECT_EQ(LinesContaining("WARNING, GetSeriesPath, No results for Query=").size(), 1u);
  SQLdb closed("missing", kOpenReadOnly, false);
  EXPECT_EQ(GetSeriesPath(closed, "1.1"), "");
  EXPECT_EQ(LinesContaining("ERROR, GetSeriesPath, couldn't open database").size(), 1u);
}

TEST_F(ImageStoreTest, RefusedObjectsAreNamedSafely) {
  ObjectSpec fields;
  // Both the file name and the date folder would leave the root if used as given. The name is
  // replaced by a valid UID and the date by today's, while the series key still comes from the
  // object's own series UID.
  fields.sop = "../../../outside";
  fields.date = "../../x";
  const DcmObj hostile = MakeObject(fields);
  const std::string first = RejectedObjectPath(hostile);
  const std::string second = RejectedObjectPath(hostile);
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);  // never in each other's place
  EXPECT_TRUE(IsUnderRoot(ProgramFolder() + "rejected", first));
  const std::filesystem::path path(first);
  EXPECT_TRUE(IsValidUID(path.stem().string())) << first;
  // The path ends in date/study key/series key/file, so three steps up from the file is the date
  // folder.
  EXPECT_EQ(path.parent_path().parent_path().parent_path().filename(), LocalDate());
  EXPECT_EQ(path.parent_path().filename(), CRC32Key(fields.series));

  const DcmObj fine = MakeObject(ObjectSpec());
  EXPECT_EQ(RejectedObjectPath(fine), ProgramFolder() + "rejected/20240102/" + CRC32Key(ObjectSpec().study) +
                                          "/" + CRC32Key(ObjectSpec().series) + "/" + ObjectSpec().sop +
                                          ".dcm");
}

// Each refusal reserves its own file: one that is refused again (a peer retrying) or
// another that carries the same SOP Instance UID never overwrites the first.
TEST_F(ImageStoreTest, RefusedObjectsNeverTakeEachOthersPlace) {
  const DcmObj refused = MakeObject(ObjectSpec());
  const std::string folder = ProgramFolder() + "rejected/20240102/" + CRC32Key(ObjectSpec().study) + "/" +
                             CRC32Key(ObjectSpec().series) + "/";
  const std::string names[] = {ObjectSpec().sop + ".dcm", ObjectSpec().sop + "-1.dcm", ObjectSpec().sop + "-2.dcm"};
  for (const std::string& name : names) {
    EXPECT_EQ(RejectedObjectPath(refused), folder + name);
    // The test writes no file here: the call itself creates it, and that is what reserves the name
    // for the next call to see.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + name));
    // Mode 0600: the group and others get no access.
    EXPECT_EQ(std::filesystem::status(folder + name).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // A name whose every suffix is taken falls back to a new unique name.
  for (int suffix = 3; suffix <= 100; ++suffix)
    std::ofstream(folder + ObjectSpec().sop + "-" + std::to_string(suffix) + ".dcm").put('x');
  // The calls above took the plain name, -1 and -2, and the loop filled -3 to -100. The new name
  // must still lie in the same series folder.
  const std::string last = RejectedObjectPath(refused);
  EXPECT_TRUE(IsValidUID(std::filesystem::path(last).stem().string())) << last;
  EXPECT_EQ(std::filesystem::path(last).parent_path().string() + "/", folder);

  // A SOP Instance UID cut short by a NUL byte does not name the file.
  using namespace std::string_literals;
  ObjectSpec hidden;
  // The s suffix keeps the whole text. Without it the string would end at the NUL as a plain
  // "1.2", a valid UID, and nothing would be tested.
  hidden.sop = "1.2\0/../../x"s;
  const std::string path = RejectedObjectPath(MakeObject(hidden));
  EXPECT_NE(std::filesystem::path(path).filename(), "1.2.dcm") << path;
  EXPECT_TRUE(IsValidUID(std::filesystem::path(path).stem().string())) << path;
}

TEST_F(ImageStoreTest, CheckedTextKeepsWhatANulWouldHide) {
  using namespace std::string_literals;
  DcmObj ds;
  // Padding goes only when nothing but padding follows: " 1.2.3 \0\0" becomes "1.2.3". With a NUL
  // ahead of other text the value comes back whole, even its last NUL, so that a later UID check
  // can refuse it. "\0" "1.2" is written in two pieces because "\01" would be read as one octal
  // escape.
  const std::pair<std::string, std::string> cases[] = {
      {"1.2.3"s, "1.2.3"s},          {"1.2.3\0"s, "1.2.3"s},        {" 1.2.3 \0\0"s, "1.2.3"s},
      {"1.2\0/x"s, "1.2\0/x"s},    {"\0" "1.2"s, "\0" "1.2"s}, {"1.2\0 \0x\0"s, "1.2\0 \0x\0"s},
  };
  for (const auto& [value, checked] : cases) {
    ds.Clear();
    // The length is passed explicitly so that the NULs inside and at the end reach the element.
    ds.Append(DcmTag(0x0020, 0x000D, static_cast<uint32_t>(value.size()),
                     reinterpret_cast<const uint8_t*>(value.data()), "UI"));
    EXPECT_EQ(CheckedText(ds, 0x0020, 0x000D), checked) << LogSafe(value);
  }
  EXPECT_EQ(CheckedText(ds, 0x0020, 0x000E), "");
}

}  // namespace
}  // namespace vrk::test
