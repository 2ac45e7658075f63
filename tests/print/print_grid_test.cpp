// The print window's film without the window: preview geometry, box sizes, placing and
// removing images, and the print job's own copy of the film.
#include <gtest/gtest.h>

#include <QPrinter>
#include <filesystem>

#include "core/scp_setup.h"
#include "print/print_grid.h"
#include "print/print_thread.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

// The pixel format matters as well as the colour: the RGB888 picture is the one expected to mark a
// film as colour.
QImage Picture(const QColor& colour, bool grey = true) {
  QImage picture(64, 64, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  picture.fill(colour);
  return picture;
}

// NewFilm comes first because it sets up the film from the setup; the layout is then chosen on
// that film.
PrintGrid Grid(int32_t sizeID, int32_t orientation, int32_t layout = 0, int32_t medium = 1) {
  PrintSetup setup;
  setup.FilmSizeID = sizeID;
  setup.FilmOrientation = orientation;
  setup.MediumType = medium;
  PrintGrid grid;
  grid.NewFilm(setup);
  grid.SetLayout(layout);
  return grid;
}

// The longer side of the preview is 330 pixels and the shorter follows the film: 330 * 14 / 17 =
// 271 for 14INX17IN and 330 * 210 / 297 = 233 for A4, both rounded down. Landscape swaps width and
// height.
TEST(PrintGridTest, PreviewGeometryFollowsFilmSizeAndOrientation) {
  const struct {
    int32_t size, orientation;
    QRect preview;
  } cases[] = {
      {0, 0, QRect(35, 100, 271, 330)},  // 14INX17IN portrait
      {0, 1, QRect(8, 109, 330, 271)},   // landscape
      {1, 0, QRect(6, 100, 330, 330)},   // 14INX14IN
      {8, 0, QRect(54, 100, 233, 330)},  // A4
  };
  for (const auto& c : cases) {
    PrintGrid grid = Grid(c.size, c.orientation);
    EXPECT_EQ(grid.PreviewRect, c.preview) << c.size << " " << c.orientation;
    EXPECT_EQ(grid.Preview.size(), c.preview.size());
  }
}

// 14 inches are 355.6 mm, which gives 2667 pixels, and 17 inches are 431.8 mm, which gives 3238. A
// layout divides these and drops the remainder: 2667 / 2 = 1333 and 3238 / 3 = 1079.
TEST(PrintGridTest, BoxesAreSevenAndAHalfPixelsAMillimetre) {
  EXPECT_EQ(Grid(0, 0, 0).BoxSize(), QSize(2667, 3238));
  EXPECT_EQ(Grid(0, 0, 4).BoxSize(), QSize(1333, 1079));  // "2x3": 2 columns, 3 rows
  int32_t columns = 0, rows = 0;
  ASSERT_TRUE(PrintGrid::LayoutGrid(4, 1, columns, rows));  // "3x2" in landscape
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 2);
  // Layout 12 exists and 13 does not, so an index beyond the list is reported by the return value.
  EXPECT_FALSE(PrintGrid::LayoutGrid(13, 0, columns, rows));
  EXPECT_EQ(PrintGrid::FillLayouts(1)[12], "1x2");
}

// CurrentBox is where the next image goes. Filling box 0 moves it on to 1, but filling the last
// box by a click leaves it at 11, so it stays a valid box.
TEST(PrintGridTest, ClicksFillAndEmptyTheBoxUnderThePointer) {
  PrintGrid grid = Grid(0, 0, 7);  // "3x4"
  const StillImageSource image(Picture(QColor(200, 200, 200)));
  const QRect preview = grid.PreviewRect;
  EXPECT_EQ(grid.BoxAt(preview.width() - 1, preview.height() - 1), 11);
  grid.Click(preview.width() - 1, preview.height() - 1, image);  // the last box
  EXPECT_TRUE(grid.CurrentFilm->Boxes[11].Filled);
  EXPECT_EQ(grid.CurrentBox, 11);
  grid.Click(0, 0, image);
  EXPECT_EQ(grid.CurrentBox, 1);
  grid.Click(0, 0, image);  // a filled box is emptied and stays current
  EXPECT_FALSE(grid.CurrentFilm->Boxes[0].Filled);
  EXPECT_EQ(grid.CurrentBox, 0);
  // AddImage takes the current box, so the image lands in the box that the click has just emptied.
  grid.AddImage(image);
  EXPECT_TRUE(grid.CurrentFilm->Boxes[0].Filled);
}

TEST(PrintGridTest, ArrowKeysFillInTurnAndRemoveTheLast) {
  PrintGrid grid = Grid(0, 0, 3);  // "2x2"
  const StillImageSource image(Picture(QColor(90, 90, 90)));
  grid.RemoveLastImage();  // at box 0: nothing
  EXPECT_EQ(grid.CurrentBox, 0);
  // The fifth image finds CurrentBox at 4, past the four boxes of the layout, and is dropped.
  // Boxes[4] exists in the film, so the limit has to come from the layout and not from the number
  // of boxes.
  for (int i = 0; i < 5; ++i) grid.AddImage(image);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(grid.CurrentFilm->Boxes[i].Filled) << i;
  EXPECT_FALSE(grid.CurrentFilm->Boxes[4].Filled);
  EXPECT_EQ(grid.CurrentBox, 4);
  // Removal steps back first and then empties: from 4 to 3, then box 3. That is why it does
  // nothing at 0.
  grid.RemoveLastImage();
  EXPECT_FALSE(grid.CurrentFilm->Boxes[3].Filled);
  EXPECT_EQ(grid.CurrentBox, 3);
  // Layout keeps the boxes; orientation empties them and keeps CurrentBox.
  grid.SetLayout(0);
  EXPECT_TRUE(grid.CurrentFilm->Boxes[2].Filled);
  grid.SetLayout(3);
  grid.ComboBox3Change(1);
  for (const ImageBox& box : grid.CurrentFilm->Boxes) EXPECT_FALSE(box.Filled);
  EXPECT_EQ(grid.CurrentBox, 3);
}

TEST(PrintGridTest, TheMediumDecidesTheBackgroundAndColourMarksTheFilm) {
  for (const auto& [medium, background] : {std::pair{0, QColor(Qt::white)}, std::pair{2, QColor(Qt::black)}}) {
    PrintGrid grid = Grid(1, 0, 12, medium);  // "2x1"
    // With nothing drawn over it, the box shows the background that the medium chose. The empty
    // image still uses up box 0, so the red picture goes into the next box.
    grid.AddImage(StillImageSource(QImage()));  // an image that draws nothing
    EXPECT_EQ(grid.CurrentFilm->Boxes[0].Bitmap.pixelColor(0, 0), background) << medium;
    EXPECT_FALSE(grid.ColourFilm);
    grid.AddImage(StillImageSource(Picture(Qt::red, false)));
    EXPECT_TRUE(grid.ColourFilm);
    EXPECT_EQ(grid.CurrentFilm->Boxes[0].RequestedSize, 0.0f);
  }
}

TEST(PrintGridTest, AJobPrintsItsOwnCopyOfTheFilm) {
  test::LogCapture log;
  PrintGrid grid = Grid(0, 0, 3);
  const StillImageSource image(Picture(QColor(120, 120, 120)));
  grid.AddImage(image);
  PrintSetup setup;
  setup.IP = "127.0.0.1";
  setup.Port = "1";  // nobody answers
  setup.FilmDestination = 7;
  // The job takes its address and destination from this shared setup, so it has to be set before
  // the job exists.
  SetPrintSetup(setup);
  // The arguments 1 and 8 decide the job's orientation and film size, so it prints LANDSCAPE on A4
  // although the grid shows a 14INX17IN portrait film.
  auto job = std::make_unique<PrintThread>(*grid.CurrentFilm, false, false, 1, 8, "ACC9");
  int result = -1;
  job->Start([&result](int value) { result = value; });
  // The window changes its film while the job runs.
  grid.AddImage(image);
  grid.ComboBox3Change(0);
  // The job writes its film and result while it runs, so both are read only after the wait. The
  // callback also holds a reference to the local result, which must outlive the job.
  job->Wait();
  EXPECT_NE(result, 0);
  EXPECT_EQ(job->Film.Orientation, "LANDSCAPE");
  EXPECT_EQ(job->Film.SizeID, "A4");
  EXPECT_EQ(job->Film.Destination, "");  // a destination setting outside the list
  EXPECT_EQ(job->Film.SessionLabel, "ACC9");
  EXPECT_TRUE(job->Film.Boxes[0].Filled);
  // The second image was added after the job was made, so finding box 1 empty shows that the copy
  // is taken at construction.
  EXPECT_FALSE(job->Film.Boxes[1].Filled);
  EXPECT_FALSE(grid.CurrentFilm->Boxes[0].Filled);
  EXPECT_TRUE(log.Contains("ERROR, FilmBox->Print"));
  // The setup is shared by the whole process; resetting it keeps this address and destination out
  // of later tests.
  SetPrintSetup(PrintSetup());
}

TEST(PrintGridTest, AWindowsJobPrintsToAPdfFile) {
  test::TempDir folder;
  PrintGrid grid = Grid(8, 0, 3, 0);
  for (int i = 0; i < 4; ++i) grid.AddImage(StillImageSource(Picture(QColor(40 * i, 40 * i, 40 * i))));
  PrintThread job(*grid.CurrentFilm, true, false, 0, 8, "DOE^JANE");
  // PDF output needs no installed printer. The printer must be in place before Execute, which is
  // called directly here, so its return value is the job's result.
  job.Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  job.Printer->setOutputFormat(QPrinter::PdfFormat);
  job.Printer->setOutputFileName(QString::fromStdString(folder.file("film.pdf")));
  EXPECT_EQ(job.Execute(), 0);
  EXPECT_EQ(job.Film.Orientation, "PORTRAIT");
  EXPECT_EQ(job.Film.SizeID, "A4");
  EXPECT_GT(std::filesystem::file_size(folder.file("film.pdf")), 1000u);
  // The window's own film is as it was.
  EXPECT_TRUE(grid.CurrentFilm->Orientation.empty());
  EXPECT_TRUE(grid.CurrentFilm->Boxes[3].Filled);
}

}  // namespace
}  // namespace vrk
