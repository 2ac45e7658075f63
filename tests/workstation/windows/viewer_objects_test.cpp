// Objects without pixel data in the workstation's viewer, after the program's own
// start-up (which installs the drawers; nothing here does): pydicom's structured report
// and 12-lead ECG, and a report that our report editor saves, each shown as a page or
// a trace; Ctrl+P prints the saved report's pages.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "object_cell_checks.h"
#include "support/log_capture.h"
#include "viewer_fixture.h"
#include "workstation/report_editor.h"
#include "workstation/viewer_print_window.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// Pages of a PDF file as Qt writes them (page objects in the clear); -1 without one.
int PdfPages(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  if (!in) return -1;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex page(R"(/Type\s*/Page[^s])");
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

class ViewerObjectsTest : public ViewerFixture {
 protected:
  void SetUp() override { StartProgram(); }

  // A study of one series holding the one object file, as the main window lists it.
  std::unique_ptr<DCMStudy> StudyOf(const std::string& file) {
    DcmObj object;
    EXPECT_TRUE(object.Read(file)) << file;
    auto series = std::make_unique<DCMSeries>();
    series->SeriesInstanceUID = object.GetString(0x0020, 0x000E);
    series->StudyInstanceUID = object.GetString(0x0020, 0x000D);
    series->Modality = object.GetString(0x0008, 0x0060);
    series->SeriesNumber = "1";
    auto image = std::make_unique<TImages>();
    image->fileName = file;
    image->sopInstanceUID = object.GetString(0x0008, 0x0018);
    series->Images.push_back(std::move(image));
    series->ImageCount = 1;
    auto study = std::make_unique<DCMStudy>();
    study->StudyInstanceUID = series->StudyInstanceUID;
    study->PatientName = object.GetString(0x0010, 0x0010);
    study->Series.push_back(std::move(series));
    return study;
  }

  // The first cell's picture of the object, once its series is read.
  QImage Shown(const std::string& file, const std::string& screenshot) {
    TViewerFrm& v = Open(One(StudyOf(file)));
    EXPECT_TRUE(WaitFor([&] { return v.Cell(0) != nullptr && v.Cell(0)->ShowsImage(); }));
    if (v.Cell(0) == nullptr || !v.Cell(0)->ShowsImage()) return {};
    SaveScreenshot(v, screenshot);
    return v.Cell(0)->Bitmap().copy();
  }

  LogCapture log_;
};

TEST_F(ViewerObjectsTest, PydicomsReportAndECGAreAPageAndATrace) {
  const std::string corpus = VRK_PYDICOM_CORPUS;
  DcmObj report;
  ASSERT_TRUE(report.Read(corpus + "/test-SR.dcm"));
  const QImage page = Shown(corpus + "/test-SR.dcm", "viewer_object_report");
  ASSERT_FALSE(page.isNull());
  ExpectShowsFirstPage(page, report, ReportImageVariant::kWorkstation);
  viewer->close();

  const QImage sheet = Shown(corpus + "/waveform_ecg.dcm", "viewer_object_ecg");
  ASSERT_FALSE(sheet.isNull());
  ExpectShowsTrace(sheet);
  viewer->close();
  EXPECT_FALSE(log_.Contains("ZoomMat")) << "a cell of no size";
}

TEST_F(ViewerObjectsTest, AReportTheEditorSavedIsShownAndCtrlPPrintsItsPages) {
  auto patient = MakeStudy({});
  patient->PatientID = "ID-77";
  ReportEditor editor;
  editor.HandOver(*patient, "", 0);
  editor.Load();
  std::string text = "Lungs are clear.\r\n";
  for (int line = 1; line <= 60; ++line) text += "Finding " + std::to_string(line) + ": nothing of note.\r\n";
  std::string stored;
  ASSERT_EQ(editor.Save(text, &stored), ReportEditor::SaveResult::kStored) << Log();
  DcmObj report;
  ASSERT_TRUE(report.Read(stored));

  TViewerFrm& v = Open(One(StudyOf(stored)));
  ASSERT_TRUE(v.Cell(0) != nullptr && v.Cell(0)->ShowsImage());
  EXPECT_EQ(v.Cell(0)->current->image->numberOfFrames, 2);
  SaveScreenshot(v, "viewer_object_saved_report");
  ExpectShowsFirstPage(v.Cell(0)->Bitmap(), report, ReportImageVariant::kWorkstation);

  const std::string pdf = dir.file("report.pdf");
  v.SetPrintHooks(ViewerPrintHooks([&pdf] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    return printer;
  }));
  QTest::keyClick(&v, Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(PdfPages(pdf), 2);
  v.close();
  EXPECT_FALSE(log_.Contains("ERROR")) << Log();
}

}  // namespace
}  // namespace vrk::test
