// The main window waiting on a node that has stopped answering: the search and the
// retrieval run on a worker, so the window goes on handling its events with every
// action but Abort! off, and Abort! ends the wait within a second, keeping what came.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "../stalling_node.h"
#include "studydb/study_list.h"
#include "workstation/study_grid.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

class RemoteWaitTest : public ProgramFixture {
 protected:
  void TearDown() override { ResetStudySort(); }

  TFindForm& form() { return *windows->FindForm; }

  // The program with the node as its one server, chosen in the server list.
  void StartOn(const StallingNode& node) {
    WriteTextFile(dir.file("remotes.txt"), "NODE|127.0.0.1|" + node.Port() + "\n");
    StartProgram();
    form().ComboBox1->setCurrentIndex(1);
    form().ComboBox1Change();
  }

  // True when a timer set now fires: the window's thread handles its events.
  bool HandlesEvents() {
    bool fired = false;
    QTimer::singleShot(10, &form(), [&fired] { fired = true; });
    return WaitFor([&fired] { return fired; }, 2000);
  }

  void ExpectOnlyAbortOn() {
    for (QWidget* control : std::vector<QWidget*>{form().SearchBtn, form().ComboBox1, form().MvStudyBtn,
                                                  form().SetupBtn, form().EndBtn, form().StringGrid1,
                                                  form().StringGrid2})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form().AbortBtn->isEnabled());
  }

  // Clicks Abort!; true when the window is no longer busy within a second.
  bool AbortWithinASecond() {
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(form().AbortBtn, Qt::LeftButton);
    return WaitFor([this] { return !form().Busy(); }, 1000) && clock.elapsed() < 1000;
  }
};

TEST_F(RemoteWaitTest, ASearchOnASilentNodeLeavesTheWindowWorkingAndAbortEndsIt) {
  StallingNode node(StallingNode::Stops::AfterAnswers, 2);
  StartOn(node);
  prompt.okCancelAnswers = {true};
  form().SearchBtnClick();  // returns at once; the answers come in as events
  EXPECT_TRUE(form().Busy());
  ASSERT_TRUE(WaitFor([] { return StudyList().size() == 2; }));
  ASSERT_EQ(node.Silent().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(HandlesEvents());
  EXPECT_TRUE(form().Busy());
  ExpectOnlyAbortOn();
  // A second search and a server change would free the list being filled: refused.
  form().SearchBtnClick();
  form().ComboBox1Change();
  EXPECT_EQ(StudyList().size(), 2u);
  form().resize(1018, 620);
  SaveScreenshot(form(), "main_window_waiting_on_a_silent_node");

  EXPECT_TRUE(AbortWithinASecond());
  EXPECT_EQ(form().StatusText(), "ERROR: Study Query Failed!");
  ASSERT_EQ(StudyList().size(), 2u);  // what came before the abort stays
  EXPECT_EQ(form().StringGrid1->Cell(1, 1), "STALLED^1");
  EXPECT_EQ(form().Label4->text(), "Studies Found: 2");
  EXPECT_TRUE(form().SearchBtn->isEnabled());
  EXPECT_TRUE(WaitFor([&node] { return node.Ended(); }));  // the association is gone
}

// The series list of a study and the retrieval of a series on a node that never
// answers the association; a close asked for meanwhile aborts the wait and follows it.
TEST_F(RemoteWaitTest, TheSeriesListAndARetrievalAreAbortedAndACloseFollowsTheAbort) {
  StallingNode listing(StallingNode::Stops::AtTheAssociation, 0);
  StartOn(listing);
  StudyInfo answer;
  answer.StudyInstanceUID = "1.2.826.0.1.3680043.2.98";
  answer.PatientName = "SILENT^NODE";
  form().AddFoundStudy(*form().StringGrid1, answer, 1);
  form().StringGrid1->SetRow(1);
  form().StringGrid1Click();
  ASSERT_EQ(listing.Silent().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(HandlesEvents());
  ExpectOnlyAbortOn();
  EXPECT_TRUE(AbortWithinASecond());
  EXPECT_TRUE(StudyList()[0]->Series.empty());
  EXPECT_EQ(form().StringGrid2->RowKey(1), "");
  EXPECT_NE(Log().find("ERROR, GetSeries, Series Query Failed, NODE"), std::string::npos);

  // The retrieval of a series of the study, from a node that is silent too.
  StallingNode moving(StallingNode::Stops::AtTheAssociation, 0);
  form().SelectedPort = moving.Port();
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = answer.StudyInstanceUID + ".1";
  series->StudyInstanceUID = answer.StudyInstanceUID;
  StudyList()[0]->Series.push_back(std::move(series));
  FillSeriesGrid(*form().StringGrid2, *StudyList()[0]);
  form().StringGrid2->SetRow(1);
  form().StringGrid2DblClick();
  ASSERT_EQ(moving.Silent().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(HandlesEvents());
  EXPECT_TRUE(form().Busy());
  form().close();  // aborts the wait, and is carried out after it
  EXPECT_FALSE(form().Closed());
  ASSERT_TRUE(WaitFor([this] { return form().Closed(); }, 1000));
  EXPECT_EQ(form().StatusText(), "ERROR: Move Failed!");
}

}  // namespace
}  // namespace vrk::test
