// From a study in the image store to a disc that opens elsewhere: a medium job of a CT
// series and a report written by the report layer, with the disc viewer's folder as the
// build makes it, recorded by libburn to a stdio: image, extracted with xorriso; then
// the disc viewer lists the extracted medium, draws the report as pages, and the
// vrkdisc copied onto the medium starts offscreen from there and reads its own
// DICOMDIR.
#include <QImage>
#include <QProcess>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/sop_classes.h"
#include "discviewer/browser/disc_find_form.h"
#include "media/job_control.h"
#include "media/media_fixture.h"  // tests/media
#include "print/film_pdf.h"
#include "platform/process.h"
#include "reports/sr_image.h"
#include "reports/sr_writer.h"
#include "support/log_capture.h"
#include "window_fixture.h"

namespace vrk::disc {
namespace {

namespace fs = std::filesystem;

bool Have(const char* program) { return !platform::FindProgram(program).path.empty(); }

const std::string kStudy = "1.2.826.0.1.3680043.2.1143.4242";

// A Basic Text SR of the study, as the report editor stores one.
std::unique_ptr<DCMSeries> WriteReport(const std::string& store) {
  const std::string series = kStudy + ".9", sop = kStudy + ".9.1";
  DcmObj report;
  InitSRDocument(report, kStudy, series, sop, "Radiology Report", "1", 99, 1);
  report.SetTag(0x0010, 0x0010, "DISCVIEW^END");
  report.SetTag(0x0010, 0x0020, "ID-42");
  report.SetTag(0x0008, 0x0020, "20240102");
  report.SetTag(0x0008, 0x0030, "101010");
  report.SetTag(0x0008, 0x0050, "ACC1");
  report.SetTag(0x0008, 0x0090, "");
  report.SetTag(0x0008, 0x1030, "STUDY");
  report.SetTag(0x0010, 0x0030, "19700101");
  report.SetTag(0x0010, 0x0040, "O");
  report.SetTag(0x0008, 0x0023, "20240103");
  report.SetTag(0x0008, 0x0033, "120000");
  report.SetTag(0x0040, 0xA491, "COMPLETE");
  report.SetTag(0x0040, 0xA493, "UNVERIFIED");
  DcmObj items;
  items.explicitVR = true;
  AddSRContentItem(items, "CODE01", "Observer Name", "DR^READER", 8, 3);
  AddSRContentItem(items, "CODE02", "Report Text", "No acute findings.\r\nLungs are clear.", 1, 2);
  auto content = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  report.Append(std::move(content));
  const std::string path = store + "/" + sop + ".dcm";
  EXPECT_TRUE(report.Save(path, report.GetString(0x0008, 0x0016), sop));
  auto node = std::make_unique<DCMSeries>();
  node->SeriesInstanceUID = series;
  node->StudyInstanceUID = kStudy;
  node->Modality = "SR";
  node->SeriesNumber = "99";
  auto image = std::make_unique<TImages>();
  image->fileName = path;
  image->sopInstanceUID = sop;
  image->sopClassUID = report.GetString(0x0008, 0x0016);
  node->Images.push_back(std::move(image));
  node->ImageCount = 1;
  return node;
}

// A film stored as Encapsulated PDF by the print layer (the manual serves as its PDF).
std::unique_ptr<DCMSeries> WriteFilm(const std::string& store, const DCMStudy& study, std::string& sopUID) {
  std::ifstream in(std::string(VRK_VIEWER_FOLDER) + "/UserManual.pdf", std::ios::binary);
  const std::vector<uint8_t> pdf{std::istreambuf_iterator<char>(in), {}};
  DcmObj film;
  EXPECT_TRUE(PDF2DICOM(pdf, study, film, "Film"));
  sopUID = film.GetString(0x0008, 0x0018);
  const std::string path = store + "/film.dcm";
  EXPECT_TRUE(film.Save(path, kEncapsulatedPdfClass, sopUID));
  auto node = std::make_unique<DCMSeries>();
  node->SeriesInstanceUID = film.GetString(0x0020, 0x000E);
  node->StudyInstanceUID = study.StudyInstanceUID;
  node->Modality = film.GetString(0x0008, 0x0060);
  node->SeriesNumber = film.GetString(0x0020, 0x0011);
  auto image = std::make_unique<TImages>();
  image->fileName = path;
  image->sopInstanceUID = sopUID;
  image->sopClassUID = kEncapsulatedPdfClass;
  node->Images.push_back(std::move(image));
  node->ImageCount = 1;
  return node;
}

TEST(DiscEndToEndTest, AStudyRecordedExtractedAndShownByTheDiscViewer) {
  for (const char* tool : {"dcmmkdir", "xorriso"})
    if (!Have(tool)) GTEST_SKIP() << tool << " is missing";
  test::LogCapture log;
  test::TempDir dir;
  fs::create_directories(dir.file("program/templates"));
  auto study = test::MakeStudy(dir.file("store"), "DISCVIEW^END", kStudy,
                               {{"CT_small.dcm", kStudy + ".1", "", 3}});
  study->Series.push_back(WriteReport(dir.file("store")));
  platform::SetProgramFolder(dir.file("program"));
  std::string filmUID;
  study->Series.push_back(WriteFilm(dir.file("store"), *study, filmUID));

  MediaSettings settings;
  settings.viewerFolder = VRK_VIEWER_FOLDER;
  settings.disc.scanDrives = false;
  settings.disc.pseudoMediaType = 2;
  settings.burnEndPause = std::chrono::milliseconds(0);
  const std::string image = dir.file("disc.iso");
  settings.disc.pseudoDrives = {"stdio:" + image};
  {
    JobControl control(nullptr, dir.file("program"), settings);
    control.studies.push_back(std::move(study));
    control.CreateJobs({});
    ASSERT_EQ(control.jobs.size(), 1u);
    for (int tick = 0; tick < 1200 && !control.jobs.empty(); ++tick) {
      control.ProcessJobs({});
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(control.jobs.empty());
  }
  std::string logText;
  for (const std::string& line : log.Messages()) logText += line + "\n";
  const std::string medium = dir.file("medium");
  const auto extracted = platform::RunProcess({"xorriso", "-osirrox", "on", "-indev", image, "-extract", "/", medium},
                                              std::chrono::seconds(120));
  ASSERT_TRUE(extracted.finished && extracted.exitStatus == 0);
  ASSERT_TRUE(fs::exists(medium + "/vrkdisc"));
  ASSERT_TRUE(fs::exists(medium + "/UserManual.pdf"));

  // The browser on the medium: the patient, the study, its two series.
  test::ScriptedPrompt prompt;
  DiscServices services;
  services.settingsFile = dir.file("vrkdisc.INI");
  services.prompt = &prompt;
  std::vector<std::string> opened;
  services.openWithDesktop = [&opened](const std::string& file) { opened.push_back(file); };
  std::vector<StudyNodes> handed;
  services.handToViewer = [&handed](StudyNodes studies) { handed.push_back(std::move(studies)); };
  TFindForm form(services, medium);
  form.show();
  ASSERT_TRUE(test::WaitFor([&form] { return form.Started(); }));
  EXPECT_TRUE(prompt.messages.empty());
  ASSERT_EQ(form.StringGrid1->RowCount(), 2);
  EXPECT_EQ(form.StringGrid1->Cell(1, 1), "DISCVIEW^END");
  EXPECT_EQ(form.StringGrid1->Cell(2, 1), "20240102");
  form.StringGrid1->SetRow(1);
  form.StringGrid1Click();
  ASSERT_EQ(form.StringGrid2->RowCount(), 4) << logText;
  EXPECT_EQ(form.StringGrid2->Cell(1, 1), "CT");
  EXPECT_EQ(form.StringGrid2->Cell(3, 1), "3");
  EXPECT_EQ(form.StringGrid2->Cell(1, 2), "SR");
  test::SaveScreenshot(form, "discviewer_end_to_end_browser");

  // The whole study opens, and the film's PDF copy on the medium goes to the desktop.
  const QRect cell = form.StringGrid1->CellRect(1, 1);
  form.StringGrid1MouseDown(cell.center().x(), cell.center().y());
  form.StringGrid1DblClick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], medium + "/IHE_PDI/" + filmUID + ".pdf");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].at(0)->Series.size(), 3u);
  handed.clear();

  // The CT series opens in the viewer with its files on the medium.
  form.StringGrid2->SetRow(1);
  form.StringGrid2DblClick();
  ASSERT_EQ(handed.size(), 1u);
  const DCMSeries& ct = *handed[0].at(0)->Series.at(0);
  ASSERT_EQ(ct.Images.size(), 3u);
  for (const auto& entry : ct.Images) EXPECT_EQ(entry->fileName.rfind(medium + "/", 0), 0u) << entry->fileName;

  // The report, read from the medium, is drawn as pages with the disc viewer's labels.
  form.StringGrid2->SetRow(2);
  form.StringGrid2DblClick();
  ASSERT_EQ(handed.size(), 2u);
  const TImages& entry = *handed[1].at(0)->Series.at(0)->Images.at(0);
  DcmObj reportObject;
  ASSERT_TRUE(reportObject.Read(entry.fileName));
  SetReportImageVariant(ReportImageVariant::kDiscViewer);
  TImages page;
  ReadImage(page, reportObject);
  SetReportImageVariant(ReportImageVariant::kWorkstation);
  ASSERT_GE(page.numberOfFrames, 1);
  QImage bitmap(page.columns, page.rows, QImage::Format_RGB888);
  for (int y = 0; y < page.rows; ++y)
    std::memcpy(bitmap.scanLine(y), &page.LFrames[0][size_t{page.columns} * 3 * y], size_t{page.columns} * 3);
  fs::create_directories(VRK_SCREENSHOT_DIR);
  EXPECT_TRUE(bitmap.save(QString(VRK_SCREENSHOT_DIR) + "/discviewer_end_to_end_report.png"));

  // The program on the medium, started without an argument from its own folder, reads
  // the DICOMDIR beside it with the Qt beside it, and keeps running.
  QProcess program;
  QStringList environment = QProcess::systemEnvironment();
  environment << "QT_QPA_PLATFORM=offscreen" << "QT_DEBUG_PLUGINS=1" << "LD_LIBRARY_PATH=";
  program.setEnvironment(environment);
  program.setWorkingDirectory(QString::fromStdString(medium));
  program.start(QString::fromStdString(medium + "/vrkdisc"), {});
  ASSERT_TRUE(program.waitForStarted(10000));
  EXPECT_FALSE(program.waitForFinished(3000)) << program.readAllStandardError().toStdString();
  const std::string output = program.readAllStandardError().toStdString();
  EXPECT_NE(output.find(medium + "/plugins/platforms"), std::string::npos) << output;
  EXPECT_EQ(output.find("Archivo no es DICOM"), std::string::npos) << output;
  program.kill();
  program.waitForFinished();
}

}  // namespace
}  // namespace vrk::disc
