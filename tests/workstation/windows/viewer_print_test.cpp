// The viewer and its print window together: the Print button opens the film, the
// arrow keys fill and empty its boxes with the active cell as shown (window/level and
// all), the print window's wheel steps the viewer, Screen Capture takes the viewer
// window, and the film prints to a PDF file whose page shows the four images. Ctrl+P
// puts a shown report series on paper, one sheet per page.
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QLabel>
#include <QPrinter>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/scp_setup.h"
#include "platform/process.h"
#include "studydb/schema.h"
#include "print/film_pdf.h"
#include "print/print_grid.h"
#include "support/log_capture.h"
#include "viewer_fixture.h"
#include "workstation/print_grid_form.h"
#include "workstation/viewer_print_window.h"
#include "workstation/viewport_image_source.h"

namespace vrk::test {
namespace {

// A grey picture read back from a PGM file (pdftoppm -gray).
struct GreyPage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // Mean of a rectangle given in fractions of the page.
  double Mean(double x0, double y0, double x1, double y1) const {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(y0 * height); y < static_cast<int>(y1 * height); ++y)
      for (int x = static_cast<int>(x0 * width); x < static_cast<int>(x1 * width); ++x, ++count)
        sum += pixels[static_cast<size_t>(y) * width + x];
    return count == 0 ? -1 : sum / count;
  }
};

GreyPage RasterOfPdf(const std::string& pdf, const std::string& stem) {
  GreyPage page;
  const auto run = platform::RunProcess({"pdftoppm", "-r", "30", "-gray", "-singlefile", pdf, stem},
                                        std::chrono::seconds(60));
  if (!run.finished || run.exitStatus != 0) return page;
  std::ifstream in(stem + ".pgm", std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> page.width >> page.height >> maxValue;
  in.get();
  if (magic != "P5" || maxValue != 255 || page.width <= 0 || page.height <= 0) return GreyPage();
  page.pixels.resize(static_cast<size_t>(page.width) * page.height);
  in.read(reinterpret_cast<char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
  return in ? page : GreyPage();
}

// Pages of a PDF file as Qt writes them (page objects in the clear); -1 without one.
int PdfPages(const std::string& pdf) {
  std::ifstream in(pdf, std::ios::binary);
  if (!in) return -1;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex page(R"(/Type\s*/Page[^s])");
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), page), std::sregex_iterator()));
}

double BoxMean(const QImage& box, double x0, double y0, double x1, double y1) {
  const QImage grey = box.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  int count = 0;
  for (int y = static_cast<int>(y0 * grey.height()); y < static_cast<int>(y1 * grey.height()); ++y)
    for (int x = static_cast<int>(x0 * grey.width()); x < static_cast<int>(x1 * grey.width()); ++x, ++count)
      sum += grey.constScanLine(y)[x];
  return count == 0 ? -1 : sum / count;
}

std::unique_ptr<QPrinter> PdfPrinter(const std::string& file) {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(file));
  return printer;
}

bool HavePoppler() {
  return !platform::FindProgram("pdftoppm").path.empty();
}

class ViewerPrintTest : public ViewerFixture {
 protected:
  void SetUp() override {
    PrintSetup setup;
    setup.FilmSizeID = 8;   // A4
    setup.MediumType = 1;   // BLUE FILM: black boxes
    SetPrintSetup(setup);
  }
  void TearDown() override { SetPrintSetup(PrintSetup()); }

  TPrintGrid& PressPrint() {
    viewer->SetPrintHooks(ViewerPrintHooks());
    viewer->PrintBtn->setChecked(true);
    viewer->PrintBtnClick();
    EXPECT_NE(viewer->PrintWindow(), nullptr);
    EXPECT_TRUE(viewer->PrintWindow()->isVisible());
    return static_cast<TPrintGrid&>(*viewer->PrintWindow());
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(viewer.get(), static_cast<Qt::Key>(key), modifiers);
  }
  const ImageBox& Box(TPrintGrid& print, int i) { return print.Grid.CurrentFilm->Boxes[static_cast<size_t>(i)]; }

  LogCapture log_;
};

TEST_F(ViewerPrintTest, ArrowKeysFillTheFilmWithTheActiveCellAsShownAndItPrints) {
  TViewerFrm& v = Open(One(MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 4}})));
  TPrintGrid& print = PressPrint();
  print.ComboBox1->setCurrentIndex(3);  // "2x2"
  print.ComboBox1Change();
  const QSize boxSize = print.Grid.BoxSize();

  // Image 1, 2 and 3 as the viewer shows them; the fourth after a window preset.
  for (int i = 0; i < 3; ++i) {
    Key(Qt::Key_Right);
    Key(Qt::Key_Up);
  }
  EXPECT_EQ(v.ActiveCell()->imageIndex, 3);
  const double before = BoxMean(Box(print, 2).Bitmap, 0.3, 0.4, 0.7, 0.6);
  v.PresetClick(0);
  Key(Qt::Key_Right);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Box(print, i).Filled);
    EXPECT_EQ(Box(print, i).Bitmap.size(), boxSize);
    // The slice fills the box's height as it fills the cell's; its middle is body.
    EXPECT_GT(BoxMean(Box(print, i).Bitmap, 0.3, 0.4, 0.7, 0.6), 20);
  }
  EXPECT_NE(Box(print, 3).Bitmap, Box(print, 2).Bitmap);
  EXPECT_GT(std::abs(BoxMean(Box(print, 3).Bitmap, 0.3, 0.4, 0.7, 0.6) - before), 5);

  // A fifth Right does nothing; Left empties the last box; Right fills it again.
  Key(Qt::Key_Right);
  EXPECT_EQ(print.Grid.CurrentBox, 4);
  Key(Qt::Key_Left);
  EXPECT_FALSE(Box(print, 3).Filled);
  Key(Qt::Key_Right);
  EXPECT_TRUE(Box(print, 3).Filled);

  // The print window's wheel, turned towards the user, steps the viewer back to the
  // first image and on.
  v.NavigateImage(v.activeCell, -3);
  Wheel(print, QPoint(20, 20), -120);
  EXPECT_EQ(v.ActiveCell()->imageIndex, 1);
  SaveScreenshot(print, "viewer_print_window_four_images");
  SaveScreenshot(v, "viewer_print_viewer");

  if (!HavePoppler()) GTEST_SKIP() << "pdftoppm missing";
  const std::string pdf = dir.file("film.pdf");
  print.SetPrinterChooser([&pdf] { return PdfPrinter(pdf); });
  print.SpeedButton4Click();
  ASSERT_TRUE(WaitFor([&] { return print.RunningJobs() == 0; }, 60000));
  EXPECT_FALSE(log_.Contains("ERROR"));
  EXPECT_EQ(PdfPages(pdf), 1);
  const GreyPage page = RasterOfPdf(pdf, dir.file("film"));
  ASSERT_GT(page.width, 0);
  // Each quarter of the film holds a slice, not the black of an empty box on film,
  // and the last one shows the preset's softer window: darker than the others.
  double means[4];
  for (int i = 0; i < 4; ++i) {
    const double x = 0.25 + 0.5 * (i % 2), y = 0.25 + 0.5 * (i / 2);
    means[i] = page.Mean(x - 0.1, y - 0.05, x + 0.1, y + 0.05);
    EXPECT_GT(means[i], 20) << i;
  }
  EXPECT_LT(means[3], means[2] - 5);
}

TEST_F(ViewerPrintTest, ScreenCaptureTakesTheViewerWindowInGrey) {
  TViewerFrm& v = Open(One(MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 2}})));
  TPrintGrid& print = PressPrint();
  print.SpeedButton2Click();
  const ImageBox& box = Box(print, 0);
  ASSERT_TRUE(box.Filled);
  EXPECT_EQ(box.Bitmap.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(box.Bitmap.size(), QSize(v.width() - 1, v.height() - 1));
  EXPECT_FALSE(print.Grid.ColourFilm);
  EXPECT_TRUE(v.ScrollBox1->isVisible());  // the column comes back
  // The cell's slice is in the picture: the middle of the cell area is not black.
  const TChildImage& cell = *v.ActiveCell();
  const QRect area = cell.geometry();
  const QImage inCell = box.Bitmap.copy(area.intersected(box.Bitmap.rect()));
  EXPECT_GT(BoxMean(inCell, 0.4, 0.4, 0.6, 0.6), 20);
  // The Print button up again hides the window and keeps the film.
  v.PrintBtn->setChecked(false);
  v.PrintBtnClick();
  EXPECT_FALSE(print.isVisible());
  EXPECT_TRUE(Box(print, 0).Filled);
}

// The keys as a user presses them, to whichever widget has the focus: with the viewer
// active (also after a click into its thumbnail column) and with the print window
// active. Showing the print window and placing an image leave the viewer active, where
// Up and Down step its images.
TEST_F(ViewerPrintTest, RightAndLeftPlaceAndRemoveWhereverTheFocusIs) {
  TViewerFrm& v = Open(One(MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 3}})));
  v.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
  TPrintGrid& print = PressPrint();
  print.ComboBox1->setCurrentIndex(3);  // "2x2"
  print.ComboBox1Change();
  // The print window opens beside the viewer, not in front of its keys.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&v));
  const auto press = [](Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
  };
  press(Qt::Key_Right);
  EXPECT_TRUE(Box(print, 0).Filled);
  EXPECT_TRUE(v.isActiveWindow());
  QTest::mouseClick(v.ScrollBox1->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(70, 30));
  press(Qt::Key_Up);
  EXPECT_EQ(v.ActiveCell()->imageIndex, 1);
  press(Qt::Key_Right);
  EXPECT_TRUE(Box(print, 1).Filled);

  print.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&print));
  press(Qt::Key_Right);
  EXPECT_TRUE(Box(print, 2).Filled);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&v));  // the focus went back to the viewer
  press(Qt::Key_Left);
  EXPECT_FALSE(Box(print, 2).Filled);

  print.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&print));
  press(Qt::Key_Left);
  EXPECT_FALSE(Box(print, 1).Filled);
  EXPECT_TRUE(Box(print, 0).Filled);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&v));
}

// The DICOM PDF button keeps the film in the study of the image the viewer shows.
TEST_F(ViewerPrintTest, TheDicomPdfGoesIntoTheShownStudy) {
  CreateDB();
  TViewerFrm& v = Open(One(MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 2}})));
  TPrintGrid& print = PressPrint();
  Key(Qt::Key_Right);
  print.SpeedButton5Click();
  EXPECT_FALSE(Box(print, 0).Filled);
  std::vector<std::string> stored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.file("imagebox")))
    if (entry.is_regular_file() && entry.path().extension() == ".dcm") stored.push_back(entry.path().string());
  ASSERT_EQ(stored.size(), 1u);
  DcmObj object;
  ASSERT_TRUE(object.Read(stored.front()));
  EXPECT_EQ(object.GetString(0x0008, 0x0016), kEncapsulatedPDFStorage);
  EXPECT_EQ(object.GetString(0x0020, 0x000D), kStudyUID);
  EXPECT_EQ(object.GetString(0x0010, 0x0010), v.ActiveCell()->current->image->patientName);
}

// A snapshot shares the viewer's studies: it still draws after the viewer closed and
// freed its cells' studies, and the print window then places nothing.
TEST_F(ViewerPrintTest, ASnapshotOutlivesTheViewerThatClosed) {
  TViewerFrm& v = Open(One(MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 2}})));
  TPrintGrid& print = PressPrint();
  std::shared_ptr<const FilmImageSource> snapshot = SnapshotOfCell(*v.ActiveCell(), v.studyList);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->PatientName(), v.ActiveCell()->current->image->patientName);
  EXPECT_EQ(snapshot->AccessionNumber(), v.ActiveCell()->current->image->accessionNumber);
  ASSERT_NE(snapshot->Study(), nullptr);
  EXPECT_EQ(snapshot->Study()->StudyInstanceUID, kStudyUID);
  // True size: a box shaped like the cell shows across the millimetres the cell shows.
  const TChildImage& cell = *v.ActiveCell();
  const double cellMillimetres = cell.width() * cell.current->zoom * cell.current->image->pixelSpacing[0];
  ASSERT_GT(cellMillimetres, 1.0);
  EXPECT_NEAR(snapshot->RequestedSize(QSize(2 * cell.width(), 2 * cell.height())), cellMillimetres, 0.01);
  v.close();
  ASSERT_TRUE(WaitFor([&] { return !v.HoldsStudies(); }));
  QImage box(300, 400, QImage::Format_Grayscale8);
  box.fill(Qt::black);
  snapshot->RenderBox(box, false);
  EXPECT_GT(BoxMean(box, 0.3, 0.4, 0.7, 0.6), 20);
  print.AddImage();
  EXPECT_FALSE(print.Grid.CurrentFilm && Box(print, 0).Filled);
}

void MarkAsReport(const DCMSeries& series) {
  for (const auto& image : series.Images) {
    DcmObj object;
    ASSERT_TRUE(object.Read(image->fileName));
    object.SetTag(0x0008, 0x103E, "REPORT");
    ASSERT_TRUE(object.Save(image->fileName, object.GetString(0x0008, 0x0016), image->sopInstanceUID));
  }
}

// Ctrl+P prints a shown report series, one sheet per page, and does nothing for any
// other series (no dialog either).
TEST_F(ViewerPrintTest, CtrlPPrintsTheShownReportSeriesPageByPage) {
  if (!HavePoppler()) GTEST_SKIP() << "pdftoppm missing";
  struct Case {
    bool report;
    int sheets;
  };
  for (const Case& c : {Case{false, -1}, Case{true, 3}}) {
    SCOPED_TRACE(c.report);
    auto study = MakeStudy({{.uid = "1.2.826.0.1.3680043.2.1143.77.1", .images = 3, .description = "REPORT"}});
    if (c.report) MarkAsReport(*study->Series[0]);
    TViewerFrm& v = Open(One(std::move(study)));
    const std::string pdf = dir.file(c.report ? "report.pdf" : "other.pdf");
    int asked = 0;
    v.SetPrintHooks(ViewerPrintHooks([&] {
      ++asked;
      return PdfPrinter(pdf);
    }));
    Key(Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(asked, c.report ? 1 : 0);
    EXPECT_EQ(PdfPages(pdf), c.sheets);
    if (c.report) {
      const GreyPage page = RasterOfPdf(pdf, dir.file("report"));
      ASSERT_GT(page.width, 0);
      EXPECT_GT(page.Mean(0.3, 0.2, 0.7, 0.4), 20);  // the page's image across the sheet
    }
    v.close();
  }
  EXPECT_FALSE(log_.Contains("ERROR"));
}

}  // namespace
}  // namespace vrk::test
