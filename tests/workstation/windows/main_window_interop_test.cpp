// The main window against dcmtk's dcmqrscp holding a test archive and storescu sending
// to the program's own listener: the remote study search, Abort! during it (with every
// other action off meanwhile; dcmqrscp stopped with SIGSTOP, so that the search waits),
// Move Study into our listener and the study opened from the local archive, and the
// live refresh of the local list by the housekeeping timer. The remote work runs on a
// worker: the handlers return at once and the tests wait for the window to be idle.
#include <QTest>
#include <QTimer>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/dcm_obj.h"
#include "net/move_thread.h"
#include "net/socket.h"
#include "platform/process.h"
#include "studydb/received_objects.h"
#include "studydb/study_list.h"
#include "workstation/study_grid.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

using namespace std::chrono_literals;

std::string StudyUID(int n) { return "1.2.826.0.1.3680043.2.77." + std::to_string(n); }

// A small 16-bit CT image of study n, object `object` of its series `series`
// (numbered `seriesNumber`).
bool WriteImage(const std::string& path, int n, int object = 1, int seriesIndex = 1,
                const std::string& seriesNumber = "1", const std::string& modality = "CT") {
  DcmObj ds;
  const std::string study = StudyUID(n), series = study + "." + std::to_string(seriesIndex),
                    sop = series + "." + std::to_string(object);
  const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
  for (const auto& [group, element, value] : std::vector<std::tuple<uint16_t, uint16_t, std::string>>{
           {0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2"}, {0x0008, 0x0018, sop}, {0x0008, 0x0020, "20240105"},
           {0x0008, 0x0030, "1015" + number}, {0x0008, 0x0050, "ACC" + number}, {0x0008, 0x0060, modality},
           {0x0010, 0x0010, "PATIENT^" + number}, {0x0010, 0x0020, "PID" + number}, {0x0020, 0x000D, study},
           {0x0020, 0x000E, series}, {0x0020, 0x0011, seriesNumber}, {0x0020, 0x0013, std::to_string(object)},
           {0x0028, 0x0004, "MONOCHROME2"}})
    ds.SetTag(group, element, value);
  for (const auto& [element, value] : std::vector<std::pair<uint16_t, uint16_t>>{
           {0x0002, 1}, {0x0010, 4}, {0x0011, 4}, {0x0100, 16}, {0x0101, 12}, {0x0102, 11}, {0x0103, 0}})
    ds.InsertTag(std::make_unique<DcmTag>(DcmTag::FromUS(0x0028, element, value)));
  std::vector<uint8_t> pixels(32, 7);
  ds.InsertTag(std::make_unique<DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
  ds.transferSyntax = "1.2.840.10008.1.2.1";
  ds.explicitVR = true;
  return ds.Save(path, "1.2.840.10008.5.1.4.1.1.2", sop);
}

class MainWindowInterop : public ProgramFixture {
 protected:
  static constexpr int kStudies = 30;

  void SetUp() override {
    ResetStudySort();
    ReceivedObjects().Clear();
    const Services program = ProgramServices(prompt);
    services.echo = program.echo;
    services.createListener = program.createListener;
    port_ = UnusedPort();
    qrPort_ = UnusedPort();
    WriteTextFile(services.settingsFile, "[SCPCfg]\nAET=WSTEST\nPort=" + port_ + "\n");
    WriteTextFile(dir.file("remotes.txt"), "QR|127.0.0.1|" + qrPort_ + "\n");

    const std::string archive = dir.file("qr"), sources = dir.file("qr-sources");
    std::filesystem::create_directories(archive);
    std::filesystem::create_directories(sources);
    std::ofstream(dir.file("qr.cfg")) << "NetworkTCPPort = " << qrPort_ << "\nMaxPDUSize = 16384\n"
                                      << "MaxAssociations = 16\nHostTable BEGIN\nws = (WSTEST, 127.0.0.1, " << port_
                                      << ")\nHostTable END\nVendorTable BEGIN\nVendorTable END\nAETable BEGIN\nQR "
                                      << archive << " RW (200, 64mb) ANY\nAETable END\n";
    qr_ = platform::StartDetached({"dcmqrscp", "-c", dir.file("qr.cfg")}).pid;
    if (qr_ <= 0) GTEST_SKIP() << "dcmqrscp is not installed";
    for (int n = 1; n <= kStudies; ++n) ASSERT_TRUE(WriteImage(sources + "/" + std::to_string(n) + ".dcm", n));
    // Study 5 has three series, whose numbers sort apart as texts and as integers.
    ASSERT_TRUE(WriteImage(sources + "/5b.dcm", 5, 1, 2, "10", "MR"));
    ASSERT_TRUE(WriteImage(sources + "/5c.dcm", 5, 1, 3, "9", "SR"));
    bool filled = false;
    for (int attempt = 0; attempt < 100 && !filled; ++attempt) {
      filled = platform::RunProcess({"storescu", "-aec", "QR", "+sd", "127.0.0.1", qrPort_, sources}, 60s)
                   .exitStatus == 0;
      if (!filled) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(filled) << "storescu could not fill dcmqrscp";
    StartProgram();
  }
  void TearDown() override {
    if (qr_ > 0) {
      kill(qr_, SIGTERM);
      for (int i = 0; i < 50 && waitpid(qr_, nullptr, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
      kill(qr_, SIGKILL);
      waitpid(qr_, nullptr, WNOHANG);
    }
    // (MoveThread::StopAll would stop every later retrieval of this process too.)
    WaitFor([] { return MoveThread::Retrieving() == 0; }, 10000);
    ResetStudySort();
  }

  TFindForm& form() { return *windows->FindForm; }

  void ChooseArchiveNode() {
    form().ComboBox1->setCurrentIndex(1);
    form().ComboBox1Change();
  }

  // The remote work started last has handed over its end.
  void WaitIdle() { ASSERT_TRUE(WaitFor([this] { return !form().Busy(); }, 60000)) << Log(); }
  void Search() {
    form().SearchBtnClick();
    WaitIdle();
  }

  // dcmqrscp stops answering (SIGSTOP) for the scope, and goes on after it.
  struct StoppedNode {
    explicit StoppedNode(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~StoppedNode() { kill(pid_, SIGCONT); }
    pid_t pid_;
  };

  int RowOf(const std::string& uid) {
    for (int row = 1; row < form().StringGrid1->RowCount(); ++row)
      if (form().StringGrid1->RowKey(row) == uid) return row;
    return -1;
  }

  std::string port_, qrPort_;
  pid_t qr_ = -1;
};

TEST_F(MainWindowInterop, RemoteStudySearchListsTheArchive) {
  ChooseArchiveNode();
  EXPECT_FALSE(form().LocalServerSelected);
  EXPECT_FALSE(form().DeleteBtn->isEnabled());
  EXPECT_EQ(StudyList().size(), 0u);  // no filters: nothing until the user searches

  prompt.okCancelAnswers = {true};
  Search();
  EXPECT_EQ(form().StatusText(), QString("Study Query OK!, found %1 studies").arg(kStudies));
  EXPECT_EQ(form().Label4->text(), QString("Studies Found: %1").arg(kStudies));
  ASSERT_EQ(StudyList().size(), static_cast<size_t>(kStudies));
  // Sorted by name; every row keyed by its study.
  EXPECT_EQ(form().StringGrid1->Cell(1, 1), "PATIENT^01");
  EXPECT_EQ(form().StringGrid1->RowKey(1), StudyUID(1));
  EXPECT_EQ(form().StringGrid1->Cell(6, kStudies), "ACC30");
  form().resize(1018, 620);
  SaveScreenshot(form(), "main_window_remote_list");

  // A filter is a matching key at the node.
  form().Edit2->setText("PATIENT^1");
  Search();
  EXPECT_EQ(StudyList().size(), 10u);  // 10 to 19
  EXPECT_EQ(form().StatusText(), "Study Query OK!, found 10 studies");
}

// (What came before an abort staying listed is shown on a node that stops answering
// after its first answers: RemoteWaitTest.)
TEST_F(MainWindowInterop, AbortStopsASearchWhileEveryOtherActionIsOff) {
  ChooseArchiveNode();
  {
    const StoppedNode stopped(qr_);
    prompt.okCancelAnswers = {true};
    form().SearchBtnClick();
    ASSERT_TRUE(form().Busy());
    for (QWidget* control : std::vector<QWidget*>{form().SearchBtn, form().ComboBox1, form().MvStudyBtn,
                                                  form().SetupBtn, form().EndBtn, form().StringGrid1})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(form().AbortBtn->isEnabled());
    // A second search and a server change would free the list being filled: refused.
    form().SearchBtnClick();
    form().ComboBox1Change();
    EXPECT_TRUE(form().Busy());
    QTest::mouseClick(form().AbortBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !form().Busy(); }, 1000));
  }
  EXPECT_EQ(form().StatusText(), "ERROR: Study Query Failed!");
  EXPECT_TRUE(StudyList().empty());
  EXPECT_TRUE(form().SearchBtn->isEnabled());
  // Again, answered to its end; a close asked for meanwhile is carried out after it.
  prompt.okCancelAnswers = {true};
  form().SearchBtnClick();
  EXPECT_TRUE(form().Busy());
  form().close();
  EXPECT_FALSE(form().Closed());
  ASSERT_TRUE(WaitFor([this] { return form().Closed(); }, 10000));
  EXPECT_FALSE(form().Busy());
}

TEST_F(MainWindowInterop, MoveStudyRetrievesIntoOurListenerAndRefreshesLive) {
  ChooseArchiveNode();
  form().Edit1->setText("PID07");
  Search();
  ASSERT_EQ(StudyList().size(), 1u);
  SetCellChecked(*form().StringGrid1, 0, 1, true);
  form().MvStudyBtnClick();
  // Back on the local archive, which lists the retrieved study.
  EXPECT_TRUE(form().LocalServerSelected);
  EXPECT_EQ(form().ComboBox1->currentIndex(), 0);
  ASSERT_TRUE(WaitFor(
      [this] {
        form().Timer1Timer();
        return RowOf(StudyUID(7)) > 0;
      },
      45000))
      << Log();

  // The study opens in the viewer from the local archive.
  form().HeaderPressed = false;
  form().StringGrid1->SetRow(RowOf(StudyUID(7)));
  TViewerFrm& viewer = *windows->ViewerFrm[0];
  std::string openedUID;
  std::vector<size_t> images;
  WhenShown(viewer, [&] {
    const DCMStudy& opened = *viewer.Studies()->front();
    openedUID = opened.StudyInstanceUID;
    for (const auto& series : opened.Series) images.push_back(series->Images.size());
    viewer.close();
  });
  form().StringGrid1DblClick();
  EXPECT_EQ(openedUID, StudyUID(7));
  EXPECT_EQ(images, std::vector<size_t>{1});

  // An object that storescu sends now shows in the list at the next tick (the viewer,
  // which takes the lines while it shows, is closed).
  form().Edit1->clear();
  ASSERT_TRUE(WriteImage(dir.file("new.dcm"), 31));
  ASSERT_EQ(platform::RunProcess({"storescu", "-aec", "WSTEST", "127.0.0.1", port_, dir.file("new.dcm")}, 30s)
                .exitStatus,
            0);
  ASSERT_TRUE(WaitFor([] { return ReceivedObjects().Count() > 0; }, 10000));
  form().Timer1Timer();
  EXPECT_GT(RowOf(StudyUID(31)), 0);
  EXPECT_EQ(ReceivedObjects().Count(), 0u);
  SaveScreenshot(form(), "main_window_local_after_retrieval");
}

TEST_F(MainWindowInterop, ASeriesDoubleClickedOnTheNodeIsRetrievedAndOpened) {
  ChooseArchiveNode();
  form().Edit1->setText("PID05");
  Search();
  ASSERT_EQ(StudyList().size(), 1u);
  form().StringGrid1->SetRow(1);
  form().StringGrid1Click();  // the node's series of the study
  WaitIdle();
  // Field by field, in the order of their numbers as integers; a remote series counts
  // no images.
  struct Row {
    std::string uid, number, modality, description, images;
  };
  const std::vector<Row> expected = {{StudyUID(5) + ".1", "1", "CT", "", "0"},
                                     {StudyUID(5) + ".3", "9", "SR", "", "0"},
                                     {StudyUID(5) + ".2", "10", "MR", "", "0"}};
  ASSERT_EQ(form().StringGrid2->RowCount(), 4);
  const DCMStudy& listed = *StudyList()[0];
  ASSERT_EQ(listed.Series.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(form().StringGrid2->RowKey(row), expected[i].uid) << row;
    EXPECT_EQ(form().StringGrid2->Cell(0, row), expected[i].number) << row;
    EXPECT_EQ(form().StringGrid2->Cell(1, row), expected[i].modality) << row;
    EXPECT_EQ(form().StringGrid2->Cell(2, row), expected[i].description) << row;
    EXPECT_EQ(form().StringGrid2->Cell(3, row), expected[i].images) << row;
    const DCMSeries& series = *listed.Series[i];
    EXPECT_EQ(series.SeriesInstanceUID, expected[i].uid);
    EXPECT_EQ(series.StudyInstanceUID, StudyUID(5));
    EXPECT_EQ(series.ImageCount, 0);
    EXPECT_TRUE(series.Images.empty());
  }
  EXPECT_EQ(Log().find("Series Query Failed"), std::string::npos);

  form().StringGrid2->SetRow(1);
  TViewerFrm& viewer = *windows->ViewerFrm[0];
  std::vector<std::string> series, objects;
  WhenShown(viewer, [&] {
    for (const auto& one : viewer.Studies()->front()->Series) {
      series.push_back(one->SeriesInstanceUID);
      for (const auto& image : one->Images) objects.push_back(image->sopInstanceUID);
    }
    viewer.close();
  });
  form().StringGrid2DblClick();
  ASSERT_TRUE(WaitFor([&series] { return !series.empty(); }, 60000));
  EXPECT_EQ(form().StatusText(), "Move Ok!");
  EXPECT_EQ(series, std::vector<std::string>{StudyUID(5) + ".1"});
  EXPECT_EQ(objects, std::vector<std::string>{StudyUID(5) + ".1.1"});
  EXPECT_FALSE(form().LocalServerSelected);  // the window stays on the node
}

// The series list of a remote study lets the window work while it waits: every action
// but Abort! is off, and Abort! leaves the study without series.
TEST_F(MainWindowInterop, AbortStopsTheRemoteSeriesList) {
  ChooseArchiveNode();
  form().Edit1->setText("PID05");
  Search();
  ASSERT_EQ(StudyList().size(), 1u);
  form().StringGrid1->SetRow(1);
  {
    const StoppedNode stopped(qr_);
    form().StringGrid1Click();
    ASSERT_TRUE(form().Busy());
    EXPECT_FALSE(form().StringGrid1->isEnabled());
    EXPECT_FALSE(form().SearchBtn->isEnabled());
    EXPECT_TRUE(form().AbortBtn->isEnabled());
    QTest::mouseClick(form().AbortBtn, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([this] { return !form().Busy(); }, 1000));
  }
  EXPECT_TRUE(StudyList()[0]->Series.empty());
  EXPECT_EQ(form().StringGrid2->RowCount(), 2);
  EXPECT_EQ(form().StringGrid2->RowKey(1), "");
  EXPECT_NE(Log().find("ERROR, GetSeries, Series Query Failed, QR, for Study UID=" + StudyUID(5)), std::string::npos);

  form().StringGrid1Click();  // not aborted: all three
  WaitIdle();
  EXPECT_EQ(StudyList()[0]->Series.size(), 3u);
}

}  // namespace
}  // namespace vrk::test
