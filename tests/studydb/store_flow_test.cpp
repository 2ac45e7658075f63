/*
 * Sends crafted objects through ReceiveObject and checks where their files and rows end up. The
 * fixture moves the program folder deep into the temporary tree and makes a database there. The
 * tests then walk that tree, read files back or ask the database for a series folder, comparing
 * the answer with the returned path.
 */
#include "store_flow.h"

#include <filesystem>
#include <regex>
#include <set>

#include "core/uid.h"
#include "studydb_fixture.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// The program folder sits a few levels down, so that a name climbing out of a root
// would still land inside the temporary tree, where the walk sees it.
class HostileValuesTest : public StudyDbTest {
 protected:
  // The base class must run first, since its temporary folder is the start of the new path, and
  // CreateDB last, so that the database is made in the moved folder.
  void SetUp() override {
    StudyDbTest::SetUp();
    program_ = ProgramFolder() + "a/b/c/program/";
    fs::create_directories(program_);
    platform::SetProgramFolder(program_);
    SetScpSetup(DefaultScpSetup());
    CreateDB();
  }
  std::string program_;
};

TEST_F(HostileValuesTest, NothingIsWrittenOutsideTheRoots) {
  // Each entry spoils one field. Some values are one character over a limit: a UID of 65 where 64
  // are allowed, an accession number of 17 where 16 are. The strings built with a length carry a
  // NUL, behind which the rest of the path would be hidden from C string functions.
  const std::pair<std::string ObjectSpec::*, std::string> hostile[] = {
      {&ObjectSpec::sop, "../../../../x"},     {&ObjectSpec::sop, "../../../../../../escaped"},
      {&ObjectSpec::sop, "1.2/3"},             {&ObjectSpec::sop, "/tmp/absolute"},
      {&ObjectSpec::sop, "1." + std::string(63, '2')}, {&ObjectSpec::sop, "1..2"},
      {&ObjectSpec::sop, ".1.2"},              {&ObjectSpec::sop, ""},
      {&ObjectSpec::study, "../../../x"},      {&ObjectSpec::series, "1/2/3"},
      {&ObjectSpec::date, "../../x"},          {&ObjectSpec::date, "../../../../../y"},
      {&ObjectSpec::date, "2024/01"},          {&ObjectSpec::date, ".."},
      {&ObjectSpec::patientName, "A&B"},       {&ObjectSpec::accession, std::string(17, 'A')},
      {&ObjectSpec::sop, std::string("1.2\0/../../../../x", 18)},
      {&ObjectSpec::series, std::string("1.2\0/../../x", 12)},
      {&ObjectSpec::date, std::string("20240102\0/../../../x", 20)},
  };
  int n = 0;
  for (const auto& [field, value] : hostile) {
    ObjectSpec fields;
    // A study of its own for each round keeps one object from being refused for clashing with
    // another.
    fields.study += "." + std::to_string(++n);
    fields.series = fields.study + ".1";
    fields.sop = fields.series + ".1";
    // Set last, because the series and SOP UIDs above are built from the study UID and would
    // overwrite or inherit the value.
    fields.*field = value;
    DcmObj ds = MakeObject(fields);
    const StoreOutcome outcome = ReceiveObject(ds, "EVIL");
    EXPECT_FALSE(outcome.accepted) << value;
    EXPECT_TRUE(IsUnderRoot(program_ + "rejected", outcome.path)) << value << " -> " << outcome.path;
  }
  // An ordinary object is accepted by the same route, so the refusals come from the values.
  DcmObj fine = MakeObject(ObjectSpec());
  EXPECT_TRUE(ReceiveObject(fine, "GOOD").accepted);

  // Eight digits of date, two keys of eight hexadecimal digits, then the UID. A number such as
  // "-1" may follow the UID under rejected/ alone.
  const std::regex layout("(imagebox/[0-9]{8}/[0-9A-F]{8}/[0-9A-F]{8}/[0-9.]{1,64}|"
                          "rejected/[0-9]{8}/[0-9A-F]{8}/[0-9A-F]{8}/[0-9.]{1,64}(-[0-9]+)?)\\.dcm");
  size_t rejected = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    // A prefix test; it must stop the test, as the relative path cut off below would mean nothing
    // otherwise.
    ASSERT_EQ(path.rfind(program_, 0), 0u) << "outside the program folder: " << path;
    const std::string relative = path.substr(program_.size());
    if (relative.rfind("database/", 0) == 0) continue;
    EXPECT_TRUE(std::regex_match(relative, layout)) << relative;
    if (relative.rfind("rejected/", 0) == 0) ++rejected;
  }
  // One file for each refusal: none was lost and none overwrote another.
  EXPECT_EQ(rejected, std::size(hostile));
  EXPECT_EQ(Count("Study"), 1u);
}

// Each refusal keeps its own file, whatever it shares with another: a refused object
// sent again, or objects refused with the same hidden SOP Instance UID.
TEST_F(HostileValuesTest, EveryRefusalLeavesItsOwnFile) {
  ObjectSpec bad;
  bad.patientName = "A&B";
  ObjectSpec hidden;
  hidden.sop = std::string("1.2\0/x", 6);
  std::set<std::string> paths;
  for (const ObjectSpec& fields : {bad, bad, bad, hidden, hidden}) {
    DcmObj ds = MakeObject(fields);
    const StoreOutcome outcome = ReceiveObject(ds, "EVIL");
    EXPECT_FALSE(outcome.accepted);
    paths.insert(outcome.path);
  }
  // Five sends of two distinct objects must give five different paths.
  EXPECT_EQ(paths.size(), 5u);
  for (const std::string& path : paths) {
    DcmObj stored;
    EXPECT_TRUE(stored.Read(path)) << path;
  }
  EXPECT_EQ(Count("Study"), 0u);
}

TEST_F(HostileValuesTest, ReplacedSeriesStaysInTheFolderItArrivedIn) {
  DcmObj first = MakeObject(ObjectSpec());
  ASSERT_TRUE(ReceiveObject(first, "AE").accepted);
  ObjectSpec later;
  later.series += ".7";
  later.sop = later.series + ".1";
  later.date = "20240105";
  DcmObj ds = MakeObject(later);
  const StoreOutcome outcome = ReceiveObject(ds, "AE");
  ASSERT_TRUE(outcome.accepted);
  // Read after the call because ReceiveObject changes the object: the series UID it arrived with
  // has been replaced.
  const std::string newSeries = ds.GetString(0x0020, 0x000E);
  ASSERT_NE(newSeries, later.series);
  // The keys come from the UIDs as sent, so this folder cannot be worked out from the new series
  // UID; it has to be looked up in the database.
  const std::string folder = SeriesFolderOf("20240105", CRC32Key(later.study), CRC32Key(later.series));
  EXPECT_EQ(outcome.path, program_ + "imagebox/" + folder + later.sop + ".dcm");
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  EXPECT_EQ(GetSeriesPath(db, newSeries), folder);
  EXPECT_EQ(FindObjectFile(GetSeriesPath(db, newSeries), later.sop), outcome.path);
}

}  // namespace
}  // namespace vrk::test
