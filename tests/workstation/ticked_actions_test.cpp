// The work of the ticked-study actions on a local archive filled through our listener:
// deletion reaches exactly the studies named, wherever their files lie; the archive
// window's file list; the studies taken for the viewer.
#include "workstation/ticked_actions.h"

#include <filesystem>

#include "local_archive_fixture.h"
#include "core/text_helpers.h"
#include "studydb/image_store.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

class TickedActionsTest : public LocalArchiveTest {
 protected:
  // Four studies of two objects each (two series for study 1).
  void SetUp() override {
    LocalArchiveTest::SetUp();
    for (int study = 1; study <= 4; ++study) Store(SeriesOf(study, 1, study == 1 ? 1 : 2));
    Store(SeriesOf(1, 2, 1));
  }
  static std::string Study(int study) { return Object(study, 1, 1).study; }
  std::string StudyFolder(int study) const {
    return fs::path(StoredPath(Object(study, 1, 1))).parent_path().parent_path().string();
  }
  std::vector<std::string> StudiesLeft() { return Rows("SELECT StudyInstanceUID FROM Study ORDER BY StudyInstanceUID"); }
};

// The question before a deletion names what it deletes: the first five studies by
// patient and date, then how many more.
TEST(DeleteQuestionTest, NamesTheFirstStudiesAndCountsTheRest) {
  std::vector<std::unique_ptr<DCMStudy>> studies;
  for (int n = 1; n <= 7; ++n) {
    studies.push_back(std::make_unique<DCMStudy>());
    studies.back()->PatientName = "PATIENT^" + std::to_string(n);
    studies.back()->StudyDate = "2024010" + std::to_string(n);
  }
  const auto line = [](int n) {
    return "PATIENT^" + std::to_string(n) + ", " + DisplayDate("2024010" + std::to_string(n));
  };
  const std::string question = "Are you sure you want to delete those studies?";
  const std::vector<std::string> five = {question, "", line(1), line(2), line(3), line(4), line(5)};
  const auto with = [](std::vector<std::string> lines, const std::string& last) {
    lines.push_back(last);
    return lines;
  };
  const struct {
    size_t count;
    std::vector<std::string> lines;
  } cases[] = {
      {0, {question}},
      {1, {question, "", line(1)}},
      {5, five},
      {6, with(five, "and 1 more")},
      {7, with(five, "and 2 more")},
  };
  for (const auto& c : cases) {
    std::vector<const DCMStudy*> named;
    for (size_t i = 0; i < c.count; ++i) named.push_back(studies[i].get());
    EXPECT_EQ(DeleteQuestion(named), c.lines) << c.count;
  }
}

TEST_F(TickedActionsTest, DeleteRemovesExactlyTheNamedStudies) {
  int calls = 0;
  EXPECT_EQ(DeleteStudies({Study(4), Study(2)}, [&] { ++calls; }), 2);
  EXPECT_GE(calls, 2);
  EXPECT_EQ(StudiesLeft(), (std::vector<std::string>{Study(1) + ";", Study(3) + ";"}));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM Objects WHERE StudyInstanceUID IN (?, ?)", {Study(2), Study(4)}),
            std::vector<std::string>{"0;"});
  for (int study : {2, 4}) EXPECT_FALSE(fs::exists(StudyFolder(study))) << study;
  for (int study : {1, 3}) EXPECT_TRUE(fs::exists(StoredPath(Object(study, 1, 1)))) << study;
  EXPECT_FALSE(LinesContaining("INFO, Start Deleting studies...").empty());
  EXPECT_FALSE(LinesContaining("INFO, Finished Deleting studies...").empty());
}

// A UID that no longer names a stored study (deleted meanwhile, or never there) is
// logged and leaves the others alone.
TEST_F(TickedActionsTest, DeleteOfAnUnknownStudyTouchesNothingElse) {
  EXPECT_EQ(DeleteStudies({"1.2.3.999", Study(3)}, {}), 1);
  EXPECT_EQ(StudiesLeft().size(), 3u);
  EXPECT_FALSE(LinesContaining("ERROR, DeleteStudies, no such study: 1.2.3.999").empty());
}

// Objects received while the image folder setting named another folder stay there; the
// deletion finds them there.
TEST_F(TickedActionsTest, DeleteReachesStudiesOfTheConfiguredImageFolder) {
  const std::string elsewhere = ProgramFolder() + "elsewhere";
  ScpSetup setup = CurrentScpSetup();
  setup.Imagebox = elsewhere;
  SetScpSetup(setup);
  Store(SeriesOf(5, 1, 2));
  const std::string file = elsewhere + StoredPath(Object(5, 1, 1)).substr((ProgramFolder() + "imagebox").size());
  ASSERT_TRUE(fs::exists(file)) << file;
  std::vector<std::string> files;
  EXPECT_EQ(GetCheckedStudies({Study(5)}, files), 0);
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(DeleteStudies({Study(5)}, {}), 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));
}

TEST_F(TickedActionsTest, CheckedStudiesListsFilesRelativeToTheStore) {
  // A folder stored without its closing "/" gets one.
  SQLdb db(kStudyDatabase, kOpenReadWrite, false);
  std::string folder = Rows("SELECT SeriesPath FROM Series WHERE SeriesInstanceUID = ?", {Object(3, 1, 1).series})[0];
  folder = folder.substr(0, folder.size() - 2);  // without ";" and "/"
  ASSERT_EQ(db.Exec("UPDATE Series SET SeriesPath = ? WHERE SeriesInstanceUID = ?", {folder, Object(3, 1, 1).series}), 0);

  std::vector<std::string> files;
  EXPECT_EQ(GetCheckedStudies({Study(1), Study(3)}, files), 0);  // a few kilobytes: 0 MB
  const auto relative = [&](const ObjectSpec& spec) {
    return StoredPath(spec).substr((ProgramFolder() + "imagebox/").size());
  };
  EXPECT_EQ(files, (std::vector<std::string>{relative(Object(1, 1, 1)), relative(Object(1, 2, 1)),
                                             relative(Object(3, 1, 1)), relative(Object(3, 1, 2))}));
  EXPECT_EQ(files[2].substr(0, folder.size() + 1), folder + "/");

  // Large enough objects count in units of 1,000,000 bytes.
  std::vector<DcmObj> big;
  for (int object = 1; object <= 3; ++object) big.push_back(MakeImage(Object(6, 1, object), 512, 512));
  for (int status : Send(big)) ASSERT_EQ(status, 0);
  files.clear();
  EXPECT_EQ(GetCheckedStudies({Study(6)}, files), 1);  // 3 x 524 kB
  files.clear();
  EXPECT_EQ(GetCheckedStudies({"1.2.3.999"}, files), 0);
  EXPECT_TRUE(files.empty());
}

TEST_F(TickedActionsTest, StudiesToViewTakesTheFirstSixWithTheirImages) {
  for (int study = 7; study <= 10; ++study) Store(SeriesOf(study, 1, 1));
  std::vector<std::string> ticked = {"1.2.3.999"};
  for (int study : {10, 9, 8, 7, 4, 3, 2, 1}) ticked.push_back(Study(study));
  const auto studies = StudiesToView(ticked, {});
  ASSERT_EQ(studies.size(), kMaximumViewedStudies);
  for (size_t i = 0; i < studies.size(); ++i) EXPECT_EQ(studies[i]->StudyInstanceUID, ticked[i + 1]);
  EXPECT_EQ(studies[5]->PatientID, "P3");
  ASSERT_EQ(studies[5]->Series.size(), 1u);
  EXPECT_EQ(studies[5]->Series[0]->Images.size(), 2u);
  EXPECT_TRUE(fs::exists(studies[5]->Series[0]->Images[0]->fileName));
}

TEST_F(TickedActionsTest, DeleteSeriesRemovesThatSeriesOnly) {
  EXPECT_TRUE(DeleteSeries(Study(1), Object(1, 2, 1).series));
  EXPECT_EQ(Rows("SELECT SeriesInstanceUID FROM Series WHERE StudyInstanceUID = ?", {Study(1)}),
            std::vector<std::string>{Object(1, 1, 1).series + ";"});
  EXPECT_FALSE(fs::exists(StoredPath(Object(1, 2, 1))));
  EXPECT_TRUE(fs::exists(StoredPath(Object(1, 1, 1))));
  EXPECT_FALSE(DeleteSeries(Study(1), Object(1, 2, 1).series));  // gone already
  EXPECT_FALSE(LinesContaining("ERROR, Couldn't delete series: " + Object(1, 2, 1).series).empty());
}

}  // namespace
}  // namespace vrk::test
