/*
 * Checks the texts, orientation letters and ruler drawn over an image by reading the bitmap's
 * pixels back. The layout tests fill in an image and a display state, draw the overlay on a black
 * bitmap, and compare each expected text with the same text drawn alone at the same place. The
 * state only points to the image, so a test can change an attribute and draw again, but it must
 * blacken the bitmap first or the earlier texts would still be there.
 */
#include "display/overlay.h"

#include <gtest/gtest.h>

#include <QDir>

#include "core/text_helpers.h"
#include "display/canvas.h"
#include "display/presentation.h"
#include "display_fixtures.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

// Each axis gives a letter by its sign: x is L or R, y is P or A, z is H or F. The letters run
// from the largest component to the smallest, so (-0.5, -0.3, 0.8) gives "HRA". Two equal
// components give no letters, and neither does one as small as 0.00005.
TEST(Overlay, OrientationLetters) {
  struct Case {
    double x, y, z;
    const char* letters;
  } const cases[] = {{1, 0, 0, "L"},          {-0.8, 0.6, 0, "RP"},   {0.7071, 0.7071, 0, ""},
                     {0, 0, -1, "F"},         {-0.5, -0.3, 0.8, "HRA"}, {0.00005, 0, 0, ""}};
  for (const Case& c : cases) {
    // Filled with 'x' so that a missing terminator shows up in the comparison; the room is for
    // three letters and the terminator.
    char letters[4] = {'x', 'x', 'x', 'x'};
    OrientationLetters(letters, c.x, c.y, c.z);
    EXPECT_STREQ(letters, c.letters) << c.x << "," << c.y << "," << c.z;
  }
  // Tokens are counted from 1. Text that is no number, and an index past the last token, both give
  // 0.
  EXPECT_EQ(GetTokenValue("1\\0\\-0.5\\abc", 3), -0.5f);
  EXPECT_EQ(GetTokenValue("1\\0\\-0.5\\abc", 4), 0.0f);
  EXPECT_EQ(GetTokenValue("1\\0", 7), 0.0f);
}

// The ruler of a CR image with imager spacing 0.1 mm at zoom 2: 50 pixels a centimetre,
// every fifth tick 20 pixels long, the others 10.
TEST(Overlay, ScaleRuler) {
  QImage bitmap(200, 400, kColourFormat);
  bitmap.fill(Qt::black);
  {
    // The canvas is closed by its block before the pixels are read.
    Canvas canvas(bitmap);
    Escala(canvas, 0.1, 2.0);
  }
  const int top = 100;
  EXPECT_EQ(bitmap.pixel(200 - 35, top), qRgb(255, 255, 255));       // long tick at the top
  // Both ticks end at the vertical line at W - 20. The long one starts at W - 40 and the short one
  // at W - 30, so W - 35 tells them apart.
  EXPECT_EQ(bitmap.pixel(200 - 35, top + 50), qRgb(0, 0, 0));        // a short one below it...
  EXPECT_EQ(bitmap.pixel(200 - 25, top + 50), qRgb(255, 255, 255));  // ...from W - 30
  // Halfway between two ticks, so only the vertical line can light this pixel.
  EXPECT_EQ(bitmap.pixel(200 - 20, top + 25), qRgb(255, 255, 255));  // the vertical line
  test::LogCapture log;
  Canvas canvas(bitmap);
  Escala(canvas, 0, 2.0);
  EXPECT_TRUE(log.Contains("ERROR, Escala, divisor==0"));
  // 10 mm / (20 * 1.0) is half a pixel, which truncates to 0 and would leave no distance between
  // ticks.
  Escala(canvas, 20, 1.0);  // under one pixel a centimetre
  EXPECT_TRUE(log.Contains("ERROR, Escala, div10==0"));
}

// Whether `text` stands at (x, y) of the overlay: the same text drawn alone on a black
// bitmap with the overlay's font gives the same pixels there.
::testing::AssertionResult TextAt(const QImage& overlay, int x, int y, const std::string& text, int fontHeight) {
  // Same size and format as the overlay, since the two are compared pixel by pixel.
  QImage alone(overlay.size(), overlay.format());
  alone.fill(Qt::black);
  int width = 0, height = 0;
  {
    Canvas canvas(alone);
    canvas.SetFontColour(Qt::white);
    canvas.SetBrushColour(Qt::black);
    canvas.SetFontHeight(fontHeight);
    canvas.TextOut(x, y, text);
    width = canvas.TextWidth(text);
    height = canvas.TextHeight(text);
  }
  // A text that runs over the edge is compared only in its visible part.
  const QRect box = QRect(x, y, width, height).intersected(overlay.rect());
  if (box.isEmpty()) return ::testing::AssertionFailure() << "\"" << text << "\" lies outside the bitmap";
  // The background in the box counts too, so another text running into it also fails the
  // comparison. Trailing spaces in an expected text widen the box that must stay black.
  if (overlay.copy(box) != alone.copy(box))
    return ::testing::AssertionFailure() << "\"" << text << "\" is not at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// The x of a right-aligned text, which ends 10 pixels before the right edge. The 1 x 1 bitmap
// serves only to measure the text.
int RightX(const QImage& bitmap, const std::string& text, int fontHeight) {
  QImage scratch(1, 1, kColourFormat);
  Canvas canvas(scratch);
  canvas.SetFontHeight(fontHeight);
  return bitmap.width() - canvas.TextWidth(text) - 10;
}

TEST(Overlay, ComputedTomographyCorners) {
  auto image = test::GreyImage(512, 512, 16, std::vector<int32_t>(512 * 512, 0));
  image->modality = "CT";
  image->patientName = "DOE^JOHN";
  image->patientID = "77";
  image->patientAge = "045Y";
  image->patientSex = "M";
  image->studyDescription = "HEAD";
  image->seriesNumber = 2, image->acquisitionNumber = 1, image->instanceNumber = 37;
  image->sliceLocation = -45.26f;
  image->pixelSpacing[0] = image->pixelSpacing[1] = 0.7f;
  image->kvp = 120, image->exposureTime = 1000, image->tubeCurrent = 250, image->sliceThickness = 5;
  image->studyDate = "20240131";
  image->acquisitionTime = "093015";
  // The escape character must not reach the screen: it is dropped and the printable rest stays, as
  // "Hospital[2J".
  image->institutionName = "Hospital\x1b[2J";
  image->imageOrientation = "1\\0\\0\\0\\1\\0";
  DCMPresentation state;
  state.image = image.get();
  state.zoom = 2.0;
  state.windowLevel = 40;
  state.windowWidth = 400;
  QImage bitmap(512, 512, kColourFormat);
  bitmap.fill(Qt::black);
  DrawOverlay(state, bitmap, 0, true);
  QDir().mkpath(VRK_TEST_OUTPUT_DIR);
  bitmap.save(QString(VRK_TEST_OUTPUT_DIR) + "/overlay_ct_layout.png");
  const int h = -11, line = 12;  // 512 x 512: font height -11, line step 12
  EXPECT_TRUE(TextAt(bitmap, 5, 0, "S2/1/37", h));
  EXPECT_TRUE(TextAt(bitmap, 5, line, "-45.3 mm", h));
  // The field of view is 512 pixels * 0.7 mm = 358.4 mm.
  EXPECT_TRUE(TextAt(bitmap, 5, 2 * line, "FOV:358.4 mm/0.0 D", h));
  EXPECT_TRUE(TextAt(bitmap, 5, 3 * line, "120 kV/250 mAs", h));
  EXPECT_TRUE(TextAt(bitmap, 5, 4 * line, "1.00s/5.00mm", h));
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, "77/045Y/M", h), line, "77/045Y/M", h));
  // The state's zoom counts image pixels per screen pixel, so the text shows its inverse: 1 / 2.0
  // = 0.50.
  EXPECT_TRUE(TextAt(bitmap, 5, 512 - 4 * line, "Z= 0.50  ", h));
  EXPECT_TRUE(TextAt(bitmap, 5, 512 - 3 * line, "L= 40  W= 400  ", h));
  const std::string when = DisplayDate("20240131") + " 09:30";
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, when, h), 512 - 4 * line, when, h));
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, "Hospital[2J", h), 512 - 3 * line, "Hospital[2J", h));
  // Rows run towards L, so the left edge is marked with the opposite letter, R. Columns run
  // towards P, which marks the bottom edge.
  EXPECT_TRUE(TextAt(bitmap, 5, 256, "R", h));
  EXPECT_TRUE(TextAt(bitmap, 512 / 3, 512 - 2 * line, "P", h));

  // Without the second level: no technique, zoom or window lines.
  bitmap.fill(Qt::black);
  DrawOverlay(state, bitmap, 0, false);
  EXPECT_FALSE(TextAt(bitmap, 5, 2 * line, "FOV:358.4 mm/0.0 D", h));
  EXPECT_FALSE(TextAt(bitmap, 5, 512 - 3 * line, "L= 40  W= 400  ", h));
  // Without an age: ID, birth date and sex.
  image->patientAge.clear();
  image->patientBirthDate = "19790102";
  bitmap.fill(Qt::black);
  DrawOverlay(state, bitmap, 0, false);
  const std::string born = "77 " + DisplayDate("19790102") + " M";
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, born, h), line, born, h));

  // A 1024 x 768 bitmap: font height -19, line step 22; a multi-frame image at frame 3.
  image->numberOfFrames = 10;
  QImage wide(1024, 768, kColourFormat);
  wide.fill(Qt::black);
  DrawOverlay(state, wide, 3, false);
  // With ten frames the frame number follows the instance number; the single-frame image above
  // ended at 37.
  EXPECT_TRUE(TextAt(wide, 5, 0, "S2/1/37/3", -19));
  EXPECT_TRUE(TextAt(wide, 5, 22, "-45.3 mm", -19));
}

TEST(Overlay, MammogramByLaterality) {
  auto image = test::GreyImage(512, 512, 16, std::vector<int32_t>(512 * 512, 0));
  image->modality = "MG";
  image->patientName = "ROE^JANE";
  image->patientID = "12";
  image->patientAge = "050Y";
  image->patientSex = "F";
  image->imageLaterality = "L";
  image->viewPosition = "CC";
  DCMPresentation state;
  state.image = image.get();
  state.windowLevel = 2000;
  state.windowWidth = 4000;
  Statistics(state, 512, 512);
  EXPECT_FALSE(state.showScale);
  // Set again because Statistics has replaced the window with one derived from the image.
  state.windowLevel = 2000;
  state.windowWidth = 4000;
  QImage bitmap(512, 512, kColourFormat);
  bitmap.fill(Qt::black);
  DrawOverlay(state, bitmap, 0, true);
  const int h = -11, line = 12;
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, "ROE^JANE", h), 0, "ROE^JANE", h));
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, "12/050Y/F", h), line, "12/050Y/F", h));
  EXPECT_TRUE(TextAt(bitmap, 5, 512 - line, "L= 2000  W= 4000  ", h));
  image->imageLaterality = "R";
  bitmap.fill(Qt::black);
  DrawOverlay(state, bitmap, 0, true);
  EXPECT_TRUE(TextAt(bitmap, 5, 0, "ROE^JANE", h));
  EXPECT_TRUE(TextAt(bitmap, 150, line + 4 * line, "RCC", h));
  // A right breast mirrors the layout: the patient moves to the left and the window to the right.
  // The two trailing spaces count in the width, so they shift the start of the text.
  EXPECT_TRUE(TextAt(bitmap, RightX(bitmap, "L= 2000  W= 4000  ", h), 512 - line, "L= 2000  W= 4000  ", h));
}

}  // namespace
}  // namespace vrk
