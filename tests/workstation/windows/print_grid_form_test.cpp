// The print window on the screen: a film of four images composed by clicks on the
// preview, printed to a PDF file and to dcmtk's print server, and kept as a DICOM PDF.
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "core/dcm_obj.h"
#include "core/scp_setup.h"
#include "interop/net/dcmtk_peer.h"
#include "platform/process.h"
#include "print/film_pdf.h"
#include "studydb/schema.h"
#include "studydb/study_tree.h"
#include "support/log_capture.h"
#include "window_fixture.h"
#include "workstation/print_grid_form.h"

namespace vrk::test {
namespace {

namespace fs = std::filesystem;

// A diagonal ramp whose start is moved by `shade`, so the four pictures differ. Values wrap at
// 256: with shade 180 the last pixel is 95 + 95 + 180 = 370, stored as 114.
QImage Gradient(int shade) {
  QImage picture(96, 96, QImage::Format_Grayscale8);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.scanLine(y)[x] = static_cast<uint8_t>((x + y + shade) & 0xFF);
  return picture;
}

// Regular files at any depth whose extension, dot included, equals `extension`. The error_code
// overloads make a missing folder yield an empty list instead of an exception.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& extension) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->is_regular_file() && it->path().extension() == extension) files.push_back(it->path().string());
  return files;
}

// A print window fed by four still images of one study, with its program folder in a temporary
// directory. Tests compose a film through ComposeFour, press a button of the window, and then look
// at the film's boxes, the log and the output.
class PrintGridFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(program_.folder());
    SetScpSetup(DefaultScpSetup());
    CreateDB();
    study_.PatientName = "DOE^JANE";
    study_.PatientID = "P7";
    study_.StudyInstanceUID = "1.2.826.0.1.3680043.2.77";
    study_.StudyDate = "20240601";
    study_.AccessionNumber = "ACC77";
    for (int i = 0; i < 4; ++i) {
      images_.push_back(std::make_shared<StillImageSource>(Gradient(i * 60)));
      images_.back()->accession = "ACC77";
      images_.back()->patientName = "DOE^JANE";
      images_.back()->study = &study_;
    }
    // The callback reads active_ when it is called, so a test picks the next image by changing
    // active_ before it clicks.
    window_.SetImageSource([this] { return std::shared_ptr<const FilmImageSource>(images_[active_]); });
    PrintSetup setup;
    setup.FilmSizeID = 8;  // A4
    setup.MediumType = 0;  // paper
    SetPrintSetup(setup);
    window_.show();
  }
  // The print setup and the program folder are global to the process, so they are put back for the
  // tests that follow.
  void TearDown() override {
    SetPrintSetup(PrintSetup());
    platform::SetProgramFolder("");
  }

  // Four clicks, one in the middle of each box of a "2x2" film, each with the next image.
  void ComposeFour() {
    window_.ComboBox1->setCurrentIndex(3);
    window_.ComboBox1Change();
    const QSize preview = window_.Image3->size();
    for (int i = 0; i < 4; ++i) {
      active_ = i;
      // Box centres lie at odd quarters of the preview. On a preview of 233 x 330, i = 1 gives (3
      // * 233 / 4, 330 / 4) = (174, 82) and i = 2 gives (58, 247).
      const QPoint centre((2 * (i % 2) + 1) * preview.width() / 4, (2 * (i / 2) + 1) * preview.height() / 4);
      QTest::mouseClick(window_.Image3, Qt::LeftButton, {}, centre);
    }
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(window_.Grid.CurrentFilm->Boxes[i].Filled) << i;
  }

  bool FilmEmpty() const {
    for (const ImageBox& box : window_.Grid.CurrentFilm->Boxes)
      if (box.Filled) return false;
    return true;
  }

  TempDir program_;
  LogCapture log_;
  // The image sources hold a plain pointer to study_, so it is declared before images_ and
  // outlives that list. window_ is declared last and is therefore destroyed first, while its
  // callback's images_ and active_ still exist.
  DCMStudy study_;
  std::vector<std::shared_ptr<StillImageSource>> images_;
  size_t active_ = 0;
  TPrintGrid window_;
};

TEST_F(PrintGridFormTest, FourClickedImagesPrintToAPdfFile) {
  EXPECT_EQ(window_.Image3->geometry(), QRect(54, 100, 233, 330));
  ComposeFour();
  SaveScreenshot(window_, "print_window_four_images");
  const std::string pdf = program_.file("film.pdf");
  // Takes the place of the print dialog and hands the window a printer that writes to a file, so
  // the test runs without user input.
  window_.SetPrinterChooser([&pdf] {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdf));
    return printer;
  });
  window_.SpeedButton4Click();
  // Checked before any wait: right after the click the button is disabled and the current box is
  // back at 0, while the film is checked for emptiness only once the job count is zero.
  EXPECT_FALSE(window_.SpeedButton1->isEnabled());
  EXPECT_EQ(window_.Grid.CurrentBox, 0);
  ASSERT_TRUE(WaitFor([this] { return window_.RunningJobs() == 0; }, 60000));
  EXPECT_TRUE(window_.SpeedButton3->isEnabled());
  EXPECT_TRUE(FilmEmpty());
  std::ifstream in(pdf, std::ios::binary);
  // Filled with zero bytes first, so a missing or too short file fails the comparison below.
  std::string head(5, '\0');
  in.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-");
  EXPECT_FALSE(log_.Contains("ERROR"));
}

TEST_F(PrintGridFormTest, CancellingThePrintDialogStartsNothing) {
  ComposeFour();
  // A null printer stands for a cancelled dialog: no job may start and the composed film must keep
  // its images.
  window_.SetPrinterChooser([] { return std::unique_ptr<QPrinter>(); });
  window_.SpeedButton4Click();
  EXPECT_EQ(window_.RunningJobs(), 0u);
  EXPECT_FALSE(FilmEmpty());
}

TEST_F(PrintGridFormTest, TheDicomPdfButtonStoresAnEncapsulatedPdfThatOpensAgain) {
  ComposeFour();
  window_.SpeedButton5Click();
  // No wait is needed here: the film is already empty and the object stored when the click handler
  // returns.
  EXPECT_TRUE(FilmEmpty());
  const auto stored = FilesBelow(program_.folder() + "imagebox", ".dcm");
  ASSERT_EQ(stored.size(), 1u);
  DcmObj object;
  ASSERT_TRUE(object.Read(stored.front()));
  EXPECT_EQ(object.GetString(0x0008, 0x0016), kEncapsulatedPDFStorage);
  EXPECT_EQ(object.GetString(0x0020, 0x000D), study_.StudyInstanceUID);
  std::vector<uint8_t> pdf;
  std::string title;
  ASSERT_TRUE(DICOM2PDF(object, pdf, title));
  EXPECT_EQ(title, "A4");
  // Also guarantees that the five bytes read on the next line exist.
  ASSERT_GT(pdf.size(), 1000u);
  EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
}

TEST_F(PrintGridFormTest, ImagesPlacedWhileAJobRunsStayForTheNextFilm) {
  ComposeFour();
  // The larger layout keeps the four placed images in boxes 0 to 3 and adds empty ones, which
  // gives AddImage a free box while the job runs.
  window_.ComboBox1->setCurrentIndex(5);  // "3x3"
  window_.ComboBox1Change();
  PrintSetup setup = CurrentPrintSetup();
  setup.Port = "1";  // nobody answers: the job fails
  SetPrintSetup(setup);
  window_.SpeedButton3Click();
  window_.AddImage();  // box 0 is filled: the next empty box, 4, takes it
  ASSERT_TRUE(WaitFor([this] { return window_.RunningJobs() == 0; }, 60000));
  EXPECT_TRUE(log_.Contains("ERROR, FilmBox->Print"));
  // Unlike a successful print, the failed job does not empty the film: its four images remain,
  // together with the one added meanwhile.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(window_.Grid.CurrentFilm->Boxes[i].Filled) << i;
}

// dcmprscp, configured for this test, as the DICOM printer.
class PrintServer {
 public:
  // Builds a private configuration from the installed dcmtk one: spool and database folders move
  // into the test's directory, and a printer section is added once the port is known. port_ is
  // declared before peer_, so it already exists when StartListening fills it.
  explicit PrintServer(const TempDir& dir) : database_(dir.file("database")), peer_(dir, "dcmprscp") {
    fs::create_directories(database_);
    fs::create_directories(dir.file("spool"));
    std::ifstream in("/etc/dcmtk/dcmpstat.cfg");
    std::stringstream text;
    text << in.rdbuf();
    std::string config = text.str();
    Replace(config, "Directory = spool", "Directory = " + dir.file("spool"));
    Replace(config, "Directory = database", "Directory = " + database_);
    // The section name must match the -p argument below, and the Aetitle must match the AET that
    // the test puts into the print setup.
    const auto section = [](const std::string& port) {
      return "[VRKTEST]\nAetitle = PRINTSCP\nHostname = localhost\nPort = " + port +
             "\nType = LOCALPRINTER\nDisplayFormat=1,1\\1,2\\2,1\\2,2\\2,3\\3,2\\3,3\nFilmDestination = "
             "MAGAZINE\\PROCESSOR\nFilmSizeID = 8INX10IN\\14INX17IN\\A4\nMediumType = PAPER\\BLUE FILM\n"
             "MagnificationType = REPLICATE\\BILINEAR\\CUBIC\\NONE\nImplicitOnly = true\nMaxPDU = 16384\n"
             "MinDensity = 20\nMaxDensity = 320\nEmptyImageDensity = BLACK\\WHITE\nSupportsDecimateCrop = true\n"
             "SupportsImageSize = true\nSupportsPresentationLUT = false\n\n";
    };
    // Empty port_ when dcmprscp did not start.
    peer_.StartListening(
        [&](const std::string& port) {
          // Works on a copy, so `config` keeps its plain [[USERS]] mark and another call with a
          // different port would not add a second printer section.
          std::string configured = config;
          Replace(configured, "[[USERS]]", section(port) + "[[USERS]]");
          // The temporary stream is closed at the end of this statement, so the file is complete
          // before the command line that names it is returned.
          std::ofstream(dir.file("printscp.cfg")) << configured;
          return std::vector<std::string>{"dcmprscp", "-c", dir.file("printscp.cfg"), "-p", "VRKTEST"};
        },
        port_);
  }
  const std::string& port() const { return port_; }
  // Counts the database entries whose names begin with `prefix`; rfind with position 0 can match
  // only at the start.
  size_t Stored(const std::string& prefix) const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(database_))
      count += entry.path().filename().string().rfind(prefix, 0) == 0;
    return count;
  }

 private:
  // Replaces the first occurrence only, and leaves the text unchanged when `from` is not in it.
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  std::string database_, port_;
  DcmtkPeer peer_;
};

// Needs dcmtk's print server; run by the interop label (VRK_INTEROP set).
TEST_F(PrintGridFormTest, FourClickedImagesPrintOnDcmprscp) {
  if (std::getenv("VRK_INTEROP") == nullptr) GTEST_SKIP() << "interop only";
  if (platform::FindProgram("dcmprscp").path.empty()) GTEST_SKIP() << "dcmprscp is not installed";
  // Declared before the server, so the folder is removed only after the server object is gone.
  TempDir serverFolder;
  PrintServer server(serverFolder);
  ASSERT_FALSE(server.port().empty()) << "dcmprscp did not start";
  // Starts from the current setup, so the A4 film and paper medium chosen in SetUp stay; both are
  // among the values the server's section lists.
  PrintSetup setup = CurrentPrintSetup();
  setup.AET = "PRINTSCP";
  setup.IP = "127.0.0.1";
  setup.Port = server.port();
  SetPrintSetup(setup);
  ComposeFour();
  window_.SpeedButton3Click();
  ASSERT_TRUE(WaitFor([this] { return window_.RunningJobs() == 0; }, 60000));
  EXPECT_FALSE(log_.Contains("ERROR, FilmBox->Print"));
  EXPECT_TRUE(FilmEmpty());
  // One stored file with this prefix for each of the four images on the film.
  EXPECT_EQ(server.Stored("HG"), 4u);
}

}  // namespace
}  // namespace vrk::test
