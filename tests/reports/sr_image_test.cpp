/*
 * Reads structured reports through TImages::Read and checks the resulting frames by their fields
 * and by the colours of their pixels. The fixture points the program folder at a temporary one and
 * installs the workstation's report drawers, so a test gets a header, footer and template only if
 * it calls WriteTemplates before reading. The last test leaves images aside and checks the model
 * that PrepareReportModel sets up for the workstation and the disc viewer.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/sop_classes.h"
#include "platform/program_folder.h"
#include "reports/page_checks.h"
#include "reports/report_template.h"
#include "reports/sr_image.h"
#include "reports/sr_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::CountPixels;

DcmObj Report(const std::string& text) {
  DcmObj report;
  InitSRDocument(report, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 900, 1);
  report.SetTag(0x0010, 0x0010, "DOE^JANE");
  report.SetTag(0x0040, 0xA491, "COMPLETE");
  DcmObj items;
  items.explicitVR = true;
  AddSRContentItem(items, "CODE01", "Observer Name", "DR^SIGNER", 8, 3);
  AddSRContentItem(items, "CODE02", "Report Text", text, 1, 2);
  auto content = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  report.Append(std::move(content));
  return report;
}

// The frame of `image` at index k as a bitmap, to look at and to save.
QImage FrameImage(const TImages& image, size_t k) {
  QImage page(image.columns, image.rows, QImage::Format_RGB888);
  // QImage pads each scan line to a multiple of four bytes, while the frame's rows follow each
  // other directly: 850 columns take 2550 bytes in the frame and 2552 in the bitmap. Copying the
  // frame in one piece would shear the picture.
  for (int y = 0; y < image.rows; ++y)
    std::memcpy(page.scanLine(y), &image.LFrames[k][size_t{image.columns} * 3 * y], size_t{image.columns} * 3);
  return page;
}

class SR2ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(folder_.folder());
    // Creates the folder but no files in it, the state that tests without WriteTemplates rely on.
    // The name is appended without a separator, so folder() has to end in one.
    std::filesystem::create_directories(folder_.folder() + "templates");
    InstallReportDrawers(ReportImageVariant::kWorkstation);
  }
  // The setting outlives the fixture. It is reset while folder_ still exists, so it does not go on
  // naming a deleted folder.
  void TearDown() override { platform::SetProgramFolder(""); }

  void WriteTemplates() {
    test::SolidJpeg(folder_.folder() + "templates/header.jpg", 2000, 200, Qt::red);
    test::SolidJpeg(folder_.folder() + "templates/footer.jpg", 1700, 110, Qt::blue);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test reads it.
    std::ofstream(folder_.folder() + "templates/template.html")
        << "<html><head><style>.report { font-family: Liberation Serif; font-size: 16px; }</style></head><body>"
           "<div id='patient' class='patient'><div>Name: [PatientName]</div></div>"
           "<div id='report' class='report'/><div id='signature'/></body></html>";
  }

  test::TempDir folder_;
  test::LogCapture log_;
};

// Lines are numbered from 1 and end in CR LF. With the templates in place, 40 lines already need a
// second page.
std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "Finding " + std::to_string(i) + ": nothing of note.\r\n";
  return text;
}

TEST_F(SR2ImageTest, AReportOfTwoPagesIsAnImageOfTwoFrames) {
  WriteTemplates();
  TImages image;
  image.Read(Report(Lines(60)));
  ASSERT_EQ(image.LFrames.size(), 2u);
  EXPECT_EQ(image.numberOfFrames, 2);
  EXPECT_EQ(image.rows, 1100);
  EXPECT_EQ(image.columns, 850);
  EXPECT_TRUE(image.colour);
  EXPECT_EQ(image.bitsAllocated, 8);
  EXPECT_EQ(image.windowWidth, 255);
  EXPECT_EQ(image.windowCentre, 127);
  EXPECT_EQ(image.photometricInterpretation, "RGB");
  EXPECT_TRUE(IsSRClass(image.sopClassUID));
  EXPECT_EQ(image.patientName, "DOE^JANE");
  std::vector<QImage> frames;
  for (size_t k = 0; k < image.LFrames.size(); ++k) {
    EXPECT_TRUE(image.FrameReady(static_cast<uint32_t>(k)));
    // Has to hold before FrameImage copies rows by these sizes: 850 x 1100 x 3 is 2,805,000 bytes,
    // and a shorter frame would be read past its end.
    ASSERT_EQ(image.LFrames[k].size(), size_t{850} * 1100 * 3);
    frames.push_back(FrameImage(image, k));
    EXPECT_TRUE(test::IsRed(frames.back().pixel(425, 50))) << k;   // the template's header
    EXPECT_TRUE(test::IsBlue(frames.back().pixel(425, 1070))) << k; // and footer
  }
  test::SavePages(frames, "sr-image-frame");
  EXPECT_GT(CountPixels(frames[0], 85, 110, 460, 330, test::IsDark), 50);  // patient block
  EXPECT_EQ(CountPixels(frames[1], 85, 110, 460, 108, test::IsDark), 0);
}

TEST_F(SR2ImageTest, WithoutTemplateFilesTheReportStandsAlone) {
  TImages image;
  image.Read(Report("One line."));
  ASSERT_EQ(image.LFrames.size(), 1u);
  const QImage frame = FrameImage(image, 0);
  // Counts every pixel that is not pure white, so even a pale trace of a header fails the test.
  EXPECT_EQ(CountPixels(frame, 0, 0, 850, 110, [](QRgb c) { return c != qRgb(255, 255, 255); }), 0);
  EXPECT_GT(CountPixels(frame, 52, 330, 400, 380, test::IsDark), 20);
  EXPECT_GT(CountPixels(frame, 510, 330, 849, 600, test::IsDark), 20);  // the signature is on
}

TEST_F(SR2ImageTest, LoaderThreadsDrawReportsAtOnce) {
  WriteTemplates();
  const DcmObj report = Report(Lines(40));
  TImages reference;
  reference.Read(report);
  ASSERT_EQ(reference.LFrames.size(), 2u);
  // All four images exist before the first thread starts, so the references held by the lambdas
  // stay valid; the vector must not grow while they run.
  std::vector<TImages> images(4);
  std::vector<std::thread> loaders;
  for (TImages& image : images) loaders.emplace_back([&image, &report] { image.Read(report); });
  for (std::thread& loader : loaders) loader.join();
  for (const TImages& image : images) EXPECT_EQ(image.LFrames, reference.LFrames);
}

TEST_F(SR2ImageTest, AReportWithoutTextHasNoFrames) {
  TImages image;
  // Only the header is set up here. No content item is added, so there is no text to lay out on a
  // page.
  DcmObj empty;
  InitSRDocument(empty, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 900, 1);
  image.Read(empty);
  EXPECT_TRUE(image.LFrames.empty());
  EXPECT_TRUE(image.colour);
  EXPECT_TRUE(log_.Contains("ERROR, SR2Image, ERROR reading DICOM SR"));
}

TEST_F(SR2ImageTest, AnImageIsReadWithoutTheReportPath) {
  // The SOP class is CT image storage. The text value in (0040,A160) shows that the class, not the
  // presence of a report tag, picks the path.
  DcmObj ct;
  ct.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  ct.SetTag(0x0040, 0xA160, "not a report");
  TImages image;
  image.Read(ct);
  EXPECT_TRUE(image.LFrames.empty());
  EXPECT_FALSE(log_.Contains("SR2Image"));
}

// The disc viewer's reports: the study labels start with their texts and the signature
// block comes only from the template; the workstation's labels start empty and its
// signature block is always drawn.
TEST_F(SR2ImageTest, TheDiscViewersModelKeepsStudyLabelsAndDrawsASignatureOnlyFromItsTemplate) {
  struct Case {
    const char* body;  // the template's body; null: no template file
    ReportImageVariant variant;
    std::string accessionLabel, studyDateLabel;
    bool signature;
  };
  // Names one study field only: the date label becomes "Fecha:" in both variants, while the
  // accession label keeps the variant's starting text.
  const char* onlyDate = "<div id='study'><div>Fecha: [StudyDate]</div></div><div id='report'/>";
  const char* withSignature = "<div id='report'/><div id='signature'/>";
  const Case cases[] = {
      {nullptr, ReportImageVariant::kDiscViewer, "Accession Number: ", "Study Date: ", false},
      {nullptr, ReportImageVariant::kWorkstation, "", "", true},
      {onlyDate, ReportImageVariant::kDiscViewer, "Accession Number: ", "Fecha:", false},
      {onlyDate, ReportImageVariant::kWorkstation, "", "Fecha:", true},
      {withSignature, ReportImageVariant::kDiscViewer, "Accession Number: ", "Study Date: ", true},
  };
  const std::string path = folder_.folder() + "templates/template.html";
  for (const Case& c : cases) {
    // Removes the file of the previous case, so that a null body really runs without a template. A
    // file that is not there is no error.
    std::filesystem::remove(path);
    if (c.body != nullptr) std::ofstream(path) << "<html><head></head><body>" << c.body << "</body></html>";
    ReportTemplate model;
    PrepareReportModel(model, c.variant);
    EXPECT_EQ(model.StudyData.AccessionNumber.label, c.accessionLabel) << (c.body ? c.body : "none");
    EXPECT_EQ(model.StudyData.StudyDate.label, c.studyDateLabel) << (c.body ? c.body : "none");
    EXPECT_EQ(model.ReportSignature.present, c.signature) << (c.body ? c.body : "none");
    if (c.variant == ReportImageVariant::kDiscViewer) {
      // No template above names the report date, so this label shows the starting text in each
      // disc viewer case.
      EXPECT_EQ(model.StudyData.ReportDate.label, "Report Date: ");
    }
  }
}

}  // namespace
}  // namespace vrk
