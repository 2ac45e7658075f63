// The main window's local study list without the window, on an archive filled through
// our listener: what a load shows, what a reload keeps, when received objects are
// taken in, and the sort of the list.
#include "workstation/local_study_list.h"

#include "local_archive_fixture.h"
#include "studydb/received_objects.h"
#include "studydb/study_list.h"
#include "studydb/study_list_query.h"

namespace vrk::test {
namespace {

// What the list showed through its hooks.
struct ListView {
  std::vector<std::vector<std::string>> shown;  // the UIDs of each show, in order
  std::vector<size_t> counts;
  std::vector<std::string> tickedNow;
  std::string currentNow;
  std::set<std::string> keptTicks;
  std::string keptCurrent;
  int ticksChanged = 0;
  bool viewerOpen = false;
  bool local = true;

  StudyListHooks Hooks() {
    StudyListHooks hooks;
    hooks.show = [this](const StudyNodes& studies) {
      shown.emplace_back();
      for (const auto& study : studies) shown.back().push_back(study->StudyInstanceUID);
    };
    hooks.showCount = [this](size_t count) { counts.push_back(count); };
    hooks.ticked = [this] { return tickedNow; };
    hooks.current = [this] { return currentNow; };
    hooks.keep = [this](const std::set<std::string>& ticked, const std::string& current) {
      keptTicks = ticked;
      keptCurrent = current;
    };
    hooks.ticksChanged = [this] { ++ticksChanged; };
    hooks.query = [] { return StudyInfo{}; };
    hooks.viewerTakesObjects = [this] { return viewerOpen; };
    hooks.localShown = [this] { return local; };
    return hooks;
  }
};

class LocalStudyListTest : public LocalArchiveTest {
 protected:
  void SetUp() override {
    LocalArchiveTest::SetUp();
    ResetStudySort();
    StudyList().clear();
  }
  void TearDown() override {
    StudyList().clear();
    ResetStudySort();
    LocalArchiveTest::TearDown();
  }
  // One object of a study of the named patient.
  void StoreStudy(int study, const std::string& patientName) {
    ObjectSpec spec = Object(study, 1, 1);
    spec.patientName = patientName;
    Store({spec});
  }
  static std::string Study(int study) { return Object(study, 1, 1).study; }
};

TEST_F(LocalStudyListTest, ALoadShowsTheStudiesSortedAndCountsThem) {
  StoreStudy(1, "CHARLIE");
  StoreStudy(2, "ALPHA");
  StoreStudy(3, "BRAVO");
  ListView view;
  LocalStudyList list(view.Hooks());
  list.Load(kWholeArchiveQuery, {});
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown[0], (std::vector<std::string>{Study(2), Study(3), Study(1)}));
  EXPECT_EQ(view.counts, std::vector<size_t>{3});
  EXPECT_EQ(StudyList().size(), 3u);
}

// New objects reload the list: the ticked studies and the current one are handed back
// by UID, wherever the new study put their rows, and the ticked size is asked for anew.
TEST_F(LocalStudyListTest, AReloadKeepsTheTicksAndTheCurrentStudy) {
  StoreStudy(1, "BRAVO");
  StoreStudy(2, "DELTA");
  ListView view;
  LocalStudyList list(view.Hooks());
  list.Load(kWholeArchiveQuery, {});
  view.tickedNow = {Study(2)};
  view.currentNow = Study(1);
  StoreStudy(3, "ALPHA");
  list.ReloadKeepingRow();
  ASSERT_EQ(view.shown.size(), 2u);
  EXPECT_EQ(view.shown[1], (std::vector<std::string>{Study(3), Study(1), Study(2)}));
  EXPECT_EQ(view.counts, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(view.keptTicks, std::set<std::string>{Study(2)});
  EXPECT_EQ(view.keptCurrent, Study(1));
  EXPECT_EQ(view.ticksChanged, 1);
}

// The received objects are taken in one go and reload the list only when the list shows
// the local archive; an open viewer takes them itself.
TEST_F(LocalStudyListTest, ReceivedObjectsAreTakenUnlessTheViewerTakesThem) {
  const struct {
    const char* what;
    bool viewerOpen, local;
    size_t left;
    size_t shows;
  } cases[] = {
      {"local list", false, true, 0, 1},
      {"a node's answers", false, false, 0, 0},
      {"viewer open", true, true, 2, 0},
  };
  for (const auto& c : cases) {
    ReceivedObjects().Clear();
    ReceivedObjects().Append(Study(1), Study(1) + ".1", Study(1) + ".1.1");
    ReceivedObjects().Append(Study(1), Study(1) + ".1", Study(1) + ".1.2");
    ListView view;
    view.viewerOpen = c.viewerOpen;
    view.local = c.local;
    LocalStudyList list(view.Hooks());
    list.DrainReceived();
    EXPECT_EQ(ReceivedObjects().Count(), c.left) << c.what;
    EXPECT_EQ(view.shown.size(), c.shows) << c.what;
  }
  // Nothing received: nothing reloads.
  ReceivedObjects().Clear();
  ListView view;
  LocalStudyList list(view.Hooks());
  list.DrainReceived();
  EXPECT_TRUE(view.shown.empty());
}

TEST(SortStudyListTest, SortsByTheColumnInForceEitherWay) {
  const auto study = [](const std::string& id, const std::string& date, const std::string& time) {
    auto node = std::make_unique<DCMStudy>();
    node->PatientID = id;
    node->StudyDate = date;
    node->StudyTime = time;
    return node;
  };
  const struct {
    int32_t column;
    int clicks;  // on that header
    std::vector<std::string> ids;
  } cases[] = {
      {kSortPatientID, 1, {"A", "B", "C"}},
      {kSortPatientID, 2, {"C", "B", "A"}},
      {kSortStudyDate, 1, {"B", "C", "A"}},  // by date, then time
      {kSortStudyDate, 2, {"A", "C", "B"}},
  };
  for (const auto& c : cases) {
    ResetStudySort();
    for (int click = 0; click < c.clicks; ++click) ClickStudySortColumn(c.column);
    StudyList().clear();
    StudyList().push_back(study("C", "20240102", "0800"));
    StudyList().push_back(study("A", "20240103", "0700"));
    StudyList().push_back(study("B", "20240102", "0700"));
    SortStudyList();
    std::vector<std::string> ids;
    for (const auto& node : StudyList()) ids.push_back(node->PatientID);
    EXPECT_EQ(ids, c.ids) << c.column << " " << c.clicks;
  }
  StudyList().clear();
  ResetStudySort();
}

}  // namespace
}  // namespace vrk::test
