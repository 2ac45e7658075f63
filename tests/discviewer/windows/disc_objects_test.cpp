// Objects without pixel data in the disc viewer, started as the program starts it (its
// viewers install the drawers; nothing here does): a medium holding pydicom's
// structured report and 12-lead ECG and a report made by our report writer, each series
// opened from the browser and shown as a page or a trace.
#include <filesystem>

#include "core/dcm_obj.h"
#include "discviewer/browser/disc_find_form.h"
#include "discviewer/browser/disc_viewers.h"
#include "object_cell_checks.h"
#include "reports/sr_writer.h"
#include "platform/program_folder.h"
#include "studydb/display_setup.h"
#include "support/temp_dir.h"
#include "support/text_file.h"
#include "workstation/viewer/window_support.h"

namespace vrk::disc {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;

const std::string kCorpus = VRK_PYDICOM_CORPUS;

// A Basic Text SR of three lines as the workstation's report writer makes it.
DcmObj WrittenReport() {
  DcmObj report;
  InitSRDocument(report, "1.2.826.0.1.3680043.2.1143.91", "1.2.826.0.1.3680043.2.1143.91.900",
                 "1.2.826.0.1.3680043.2.1143.91.900.1", "Radiology Report", "S1", 900, 1);
  report.SetTag(0x0010, 0x0010, "WRITTEN^REPORT");
  report.SetTag(0x0040, 0xA491, "COMPLETE");
  DcmObj items;
  items.explicitVR = true;
  AddSRContentItem(items, "CODE02", "Report Text", "Heart size is normal.\r\nLungs are clear.\r\nNo effusion.", 1, 2);
  auto content = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  report.Append(std::move(content));
  return report;
}

class DiscObjectsTest : public ::testing::Test {
 protected:
  DiscObjectsTest() {
    platform::SetProgramFolder(dir.folder());
    SetDisplaySetup(DisplaySetup());
    services.settingsFile = dir.file("vrkdisc.INI");
    services.prompt = &prompt;
    services.openWithDesktop = [](const std::string&) {};
    services.createViewers = [this] { viewers = std::make_unique<DiscViewers>(services.settingsFile, &prompt, nullptr); };
    services.handToViewer = [this](StudyNodes studies) { viewers->HandOver(std::move(studies), *form); };
  }
  ~DiscObjectsTest() override {
    viewers.reset();
    form.reset();
  }

  // Opens the first series of the study listed under `patient` and gives the first
  // cell's picture once the series is read.
  QImage ShownSeries(const std::string& patient, const std::string& screenshot) {
    int row = 1;
    while (row < form->StringGrid1->RowCount() && form->StringGrid1->Cell(1, row) != patient) ++row;
    EXPECT_LT(row, form->StringGrid1->RowCount()) << patient;
    form->StringGrid1->SetRow(row);
    form->StringGrid1Click();
    form->StringGrid2->SetRow(1);
    QImage shown;
    TViewerFrm& viewer = viewers->Viewer(0);
    test::WhenShown(viewer, [&] {
      const bool read = WaitFor([&] { return viewer.Cell(0) != nullptr && viewer.Cell(0)->ShowsImage(); }, 15000) &&
                        viewer.loaders.Pool().WaitIdle(std::chrono::seconds(15)) &&
                        WaitFor([&] { return !viewer.loaders.RefreshPending() && !viewer.refreshRequested.load(); });
      if (read) {
        shown = viewer.Cell(0)->Bitmap().copy();
        test::SaveScreenshot(viewer, screenshot);
      }
      viewer.close();
    });
    form->StringGrid2DblClick();
    return shown;
  }

  test::TempDir dir;
  test::ScriptedPrompt prompt;
  DiscServices services;
  std::unique_ptr<DiscViewers> viewers;
  std::unique_ptr<TFindForm> form;
};

TEST_F(DiscObjectsTest, ReportsAndTheECGOfAMediumAreDrawnInItsViewer) {
  // A medium without a DICOMDIR: the program scans its own folder.
  fs::create_directories(dir.path() / "SR");
  fs::create_directories(dir.path() / "ECG");
  fs::copy_file(kCorpus + "/test-SR.dcm", dir.path() / "SR" / "IMG0001");
  fs::copy_file(kCorpus + "/waveform_ecg.dcm", dir.path() / "ECG" / "IMG0001");
  DcmObj written = WrittenReport();
  ASSERT_TRUE(written.Save(dir.file("SR/IMG0002"), "1.2.840.10008.5.1.4.1.1.88.11",
                           "1.2.826.0.1.3680043.2.1143.91.900.1"));
  form = std::make_unique<TFindForm>(services, "");
  form->show();
  ASSERT_TRUE(WaitFor([this] { return form->Started(); }));
  ASSERT_EQ(form->StringGrid1->RowCount(), 4);

  DcmObj corpusReport;
  ASSERT_TRUE(corpusReport.Read(kCorpus + "/test-SR.dcm"));
  const QImage page = ShownSeries("Test^S R", "discviewer_object_report");
  ASSERT_FALSE(page.isNull());
  test::ExpectShowsFirstPage(page, corpusReport, ReportImageVariant::kDiscViewer);

  const QImage ownPage = ShownSeries("WRITTEN^REPORT", "discviewer_object_written_report");
  ASSERT_FALSE(ownPage.isNull());
  test::ExpectShowsFirstPage(ownPage, written, ReportImageVariant::kDiscViewer);

  const QImage sheet = ShownSeries("Anonymous", "discviewer_object_ecg");
  ASSERT_FALSE(sheet.isNull());
  test::ExpectShowsTrace(sheet);
  EXPECT_TRUE(prompt.messages.empty());
}

}  // namespace
}  // namespace vrk::disc
