/*
 * Draws reports into 850 x 1100 images through BmpDoc and judges them by counting pixels of a
 * colour in fixed regions, so that text, header and footer can be told apart without reading the
 * text. A drawing test fills a ReportTemplate, hands it to Create with an empty page list and then
 * looks at the pages that come back. The fixture supplies a red header and a blue footer because
 * neither counts as dark, the mark of plain text. Some tests check the parts beneath the drawing
 * on their own: colour reading, font names and the lines of the patient and study blocks.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/text_helpers.h"
#include "platform/program_folder.h"
#include "reports/bmp_doc.h"
#include "reports/page_checks.h"
#include "reports/wrapped_text.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::CountPixels;
using test::IsBlue;
using test::IsDark;
using test::IsRed;

// A QRect made from two points includes both corners, so this box is 766 wide and 715 high, and
// its last row, 1044, is just above the footer band. The later box starts 220 rows higher, where
// the first page has its patient and study blocks.
const QRect kFirstBox(QPoint(42, 330), QPoint(807, 1044));
const QRect kLaterBox(QPoint(42, 110), QPoint(807, 1044));

// The last line ends in a line feed too, so counting line feeds in a piece of this text counts its
// lines. The lines are short enough to stay left of the study and signature regions that the page
// tests search.
std::string ShortLines(int count, int from = 1) {
  std::string text;
  for (int i = from; i < from + count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// GoogleTest makes a new fixture object for each test and runs SetUp again, so a test may
// overwrite the header image without changing what the next one starts with.
class BmpDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(folder_.folder());
    header_ = folder_.file("header.jpg");
    footer_ = folder_.file("footer.jpg");
    // At page width the red image becomes 850 x 85 and the blue one 850 x 55, the height of the
    // band from row 1045 to 1099 where the tests look for blue.
    test::SolidJpeg(header_, 2000, 200, Qt::red);
    test::SolidJpeg(footer_, 1700, 110, Qt::blue);
  }
  // The program folder is set through a free function and outlives the fixture, so it must not go
  // on naming this test's folder.
  void TearDown() override { platform::SetProgramFolder(""); }

  // How many short lines a text box takes in the report's default font.
  static int LinesThatFit(const QRect& box) {
    // Measures by drawing: the image is thrown away and just the number of characters taken is
    // used. The font set below must match the report's default, or the page counts worked out from
    // the result would be off.
    QImage scratch(850, 1100, kColourFormat);
    Canvas canvas(scratch);
    canvas.SetFontName("Times New Roman");
    canvas.SetFontSize(14);
    // 500 lines are far more than either box holds, so it is the box and not the end of the text
    // that stops the drawing.
    const std::string text = ShortLines(500);
    const size_t taken = DrawWrappedText(canvas, box, text, 10).taken;
    int lines = 0;
    for (size_t i = 0; i < taken; ++i) lines += text[i] == '\n' ? 1 : 0;
    return lines;
  }

  // Leaves ReportText empty. A test that wants pages has to add its own text, because Create gives
  // none without it.
  void FullModel(ReportTemplate& model) {
    model.ReportHeader = {header_, "", true};
    model.ReportFooter = {footer_, "", true};
    model.PatientData.present = true;
    model.PatientData.PatientName.value = "DOE^JANE";
    model.PatientData.PatientID.value = "PID77";
    model.PatientData.PatientBD.value = "19600229";
    model.PatientData.PatientSex.value = "F";
    model.StudyData.present = true;
    model.StudyData.AccessionNumber = {"Accession:", "ACC77"};
    model.StudyData.Completion.label = "Status:";
    model.StudyData.StudyDescription = {"Exam:", "CT HEAD"};
    model.ReportSignature.present = true;
    model.ReportSignature.signer = "DR^SIGNER";
    model.ReportSignature.date = "20240105";
    model.ReportSignature.time = "101500";
  }

  // The one page of a report of one letter with the header image given.
  static QImage PageWithHeader(const std::string& image) {
    ReportTemplate model;
    model.ReportHeader = {image, "", true};
    model.ReportText.text = "x";
    BmpDoc document;
    std::vector<QImage> pages;
    document.Create(model, pages);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns an image. The null image below covers the failed case.
    EXPECT_EQ(pages.size(), 1u);
    return pages.empty() ? QImage() : pages[0];
  }

  test::TempDir folder_;
  test::LogCapture log_;
  std::string header_, footer_;
};

TEST_F(BmpDocTest, AOnePageReportCarriesEveryBlock) {
  ReportTemplate model;
  FullModel(model);
  model.ReportText.text = "No acute findings.\r\nStable since the last study.";
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  test::SavePages(pages, "report-one-page");
  ASSERT_EQ(pages.size(), 1u);
  const QImage& page = pages[0];
  EXPECT_EQ(page.size(), QSize(850, 1100));
  EXPECT_EQ(document.width, 850);
  EXPECT_EQ(document.height, 1100);
  // The solid header and footer each have one channel far above the limit of IsDark, so dark
  // pixels in these regions come from text.
  EXPECT_GT(CountPixels(page, 85, 110, 460, 330, IsDark), 100);   // patient block
  EXPECT_GT(CountPixels(page, 467, 110, 849, 330, IsDark), 100);  // study block
  EXPECT_GT(CountPixels(page, 52, 330, 460, 400, IsDark), 100);   // report text
  EXPECT_GT(CountPixels(page, 510, 380, 849, 520, IsDark), 20);   // signer and date
  EXPECT_GT(CountPixels(page, 0, 1045, 850, 1100, IsBlue), 1000); // footer
}

TEST_F(BmpDocTest, AThreePageTextGivesThreePages) {
  // The page lengths are measured rather than written down, so the test does not depend on the
  // exact line height of the installed font.
  const int first = LinesThatFit(kFirstBox);
  const int later = LinesThatFit(kLaterBox);
  ASSERT_GT(first, 10);
  ASSERT_GT(later, first);
  ReportTemplate model;
  FullModel(model);
  // The first two pages are filled exactly and 5 lines are left for the third, which leaves ample
  // room for the signature below them.
  model.ReportText.text = ShortLines(first + later + 5);
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  test::SavePages(pages, "report-three-pages");
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const QImage& page = pages[i];
    // Row 50 lies inside the fitted header, which covers rows 12 to 96, and row 1070 inside the
    // footer band.
    EXPECT_TRUE(IsRed(page.pixel(425, 50))) << "header on page " << i + 1;
    EXPECT_TRUE(IsBlue(page.pixel(425, 1070))) << "footer on page " << i + 1;
    const int studyArea = CountPixels(page, 467, 110, 849, 240, IsDark);
    EXPECT_EQ(studyArea > 0, i == 0) << "study block on page " << i + 1;
    // The search starts at row 331, below the study block, whose text would otherwise count as a
    // signature on the first page.
    const int signature = CountPixels(page, 510, 331, 849, 1045, IsDark);
    EXPECT_EQ(signature > 0, i == 2) << "signature on page " << i + 1;
  }
  // Later pages start their text at the top of the text area.
  EXPECT_GT(CountPixels(pages[1], 52, 110, 300, 140, IsDark), 20);
  // Columns 52 to 84 lie between the left edge of the report text and that of the patient block,
  // so dark pixels here would mean that the first page starts its text too high.
  EXPECT_EQ(CountPixels(pages[0], 52, 110, 84, 330, IsDark), 0);
}

TEST_F(BmpDocTest, NoCharacterIsLostOrRepeatedAcrossPages) {
  std::ostringstream words;
  for (int i = 0; i < 3000; ++i) words << "word" << i << (i % 17 == 16 ? "\r\n" : " ");
  words << std::string(400, 'X') << " end";  // one word wider than a line
  const std::string text = words.str();
  std::string rest = text, joined;
  QImage scratch(850, 1100, kColourFormat);
  Canvas canvas(scratch);
  canvas.SetFontName("Times New Roman");
  canvas.SetFontSize(14);
  int pages = 0;
  // The limit of 100 pages and the check that something was taken end the test if the drawing
  // makes no progress, where the loop would otherwise run for ever.
  while (!rest.empty() && pages < 100) {
    const size_t taken = DrawWrappedText(canvas, kLaterBox, rest, 10).taken;
    ASSERT_GT(taken, 0u);
    // Trimming drops the blanks and line ends at a page break, so one blank is put back here and
    // both texts are compared without their characters up to code 32. A lost or repeated visible
    // character still shows.
    joined += rest.substr(0, taken) + " ";
    rest = Trim(std::string_view(rest).substr(taken));
    ++pages;
  }
  EXPECT_GT(pages, 3);
  const auto strip = [](const std::string& s) {
    std::string out;
    for (char c : s)
      if (static_cast<unsigned char>(c) > 32) out += c;
    return out;
  };
  EXPECT_EQ(strip(joined), strip(text));
}

// Neither block is present, yet the text still starts at row 330: the rows from 110 to 329 stay
// empty and are not given to the text.
TEST_F(BmpDocTest, WithoutATemplateAPageShowsTheHeaderAndTheText) {
  ReportTemplate model;
  model.ReportHeader = {header_, "", true};
  model.ReportText.text = ShortLines(3);
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(CountPixels(pages[0], 0, 110, 850, 330, IsDark), 0);
  EXPECT_GT(CountPixels(pages[0], 52, 330, 300, 420, IsDark), 20);
  EXPECT_EQ(CountPixels(pages[0], 0, 1045, 850, 1100, IsBlue), 0);
}

// Width divided by height as whole numbers decides how an image fits the 850 x 110 band. 2000 /
// 200 = 10 fills the width: 850 / 10 = 85 high, (110 - 85) / 2 = 12 from the top. 1600 / 1000 = 1
// fills the height: 110 * 1.6 = 176 wide, (850 - 176) / 2 = 337 from the left.
TEST_F(BmpDocTest, ImagesAreFittedByTheirIntegerRatio) {
  const struct {
    int width, height;
    QRect drawn;
  } cases[] = {
      {2000, 200, QRect(0, 12, 850, 85)},   // the header of the Part: 850 x 85 at y 12
      {1000, 1000, QRect(370, 0, 110, 110)},
      {100, 1000, QRect(419, 0, 11, 110)},   // ratio 0: full height
      {1600, 1000, QRect(337, 0, 176, 110)}, // ratio 1 although 1.6 wide
  };
  for (const auto& c : cases) {
    test::SolidJpeg(header_, c.width, c.height, Qt::red);
    const QRect bounds = test::BoundsOf(PageWithHeader(header_).copy(0, 0, 850, 110), IsRed);
    EXPECT_NEAR(bounds.left(), c.drawn.left(), 1) << c.width << "x" << c.height;
    EXPECT_NEAR(bounds.top(), c.drawn.top(), 1) << c.width << "x" << c.height;
    EXPECT_NEAR(bounds.width(), c.drawn.width(), 1) << c.width << "x" << c.height;
    EXPECT_NEAR(bounds.height(), c.drawn.height(), 1) << c.width << "x" << c.height;
  }
}

// The PNG is a valid red picture, so it is turned down for its kind and not because it cannot be
// read. The upper-case ending of the BMP shows that case does not matter. A header that is not
// drawn still leaves a page.
TEST_F(BmpDocTest, OnlyJpegAndBmpFilesAreDrawn) {
  const std::string png = folder_.file("header.png");
  QImage image(100, 10, kColourFormat);
  image.fill(Qt::red);
  image.save(QString::fromStdString(png), "PNG");
  const std::string bmp = folder_.file("header.BMP");
  image.save(QString::fromStdString(bmp), "BMP");
  for (const auto& [path, drawn] : {std::pair<std::string, bool>{png, false}, {bmp, true},
                                    {folder_.file("missing.jpg"), false}}) {
    EXPECT_EQ(CountPixels(PageWithHeader(path), 0, 0, 850, 110, IsRed) > 0, drawn) << path;
  }
}

// Three hex digits are doubled one by one, so #255 is 22 55 55 and not decimal 255. The five and
// eight digit cases are read as decimal numbers with red in the lowest byte: 12345 is 0x3039, so
// red 0x39, green 0x30, blue 0, and 16711680 is 0xFF0000, so blue. Without a # sign, or with stray
// characters after the digits, the fallback colour is returned.
TEST(ReportColourTest, StyleColoursAreReadAsTheRulesSay) {
  const QColor grey(1, 2, 3);
  const struct {
    std::string text;
    QColor colour;
  } cases[] = {
      {"#f00", Qt::red},           {"#ff0000", Qt::red},          {"#FF0000", Qt::red},
      {"#0000ff", Qt::blue},       {"#255", QColor(0x22, 0x55, 0x55)}, {"#16711680", Qt::blue},
      {"0x000", grey},             {"#ff0000 }", grey},          {"#zzz", grey},
      {"#12345", QColor(0x39, 0x30, 0x00)}, {"a#00ff00#b", Qt::green}, {"", grey},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportColour(c.text, grey), c.colour) << c.text;
}

// Equal pixel counts show that the two spellings give the same drawing and not just something
// reddish. No dark pixel may be left in the patient area, as that would be text in the default
// colour.
TEST_F(BmpDocTest, ThreeAndSixDigitRedDrawTheSameRed) {
  int reds[2] = {0, 0};
  int index = 0;
  for (const char* colour : {"#f00", "#ff0000"}) {
    ReportTemplate model;
    FullModel(model);
    model.PatientData.cssClass = "patient";
    model.ParseStyle(std::string(".patient { color: ") + colour + "; font-size: 20px; }");
    model.ReportText.text = "x";
    BmpDoc document;
    std::vector<QImage> pages;
    document.Create(model, pages);
    ASSERT_EQ(pages.size(), 1u);
    reds[index++] = CountPixels(pages[0], 85, 110, 460, 330, IsRed);
    EXPECT_EQ(CountPixels(pages[0], 85, 110, 460, 330, IsDark), 0) << colour;
  }
  EXPECT_GT(reds[0], 100);
  EXPECT_EQ(reds[0], reds[1]);
}

// At 900 px not one line fits the 715 rows of the first box. Create keeps the page it began, logs
// the warning and stops, since text of which nothing is taken would never get shorter.
TEST_F(BmpDocTest, APageThatTakesNoTextEndsTheReport) {
  ReportTemplate model;
  model.ReportText = {ShortLines(50), "report", true};
  model.ParseStyle(".report { font-size: 900px; }");
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_TRUE(log_.Contains("WARNING, BmpDoc::Create, the report text does not fit a page"));
}

// It is the text that makes pages: header, footer, both blocks and the signature are set here, and
// still nothing is drawn.
TEST_F(BmpDocTest, AnEmptyTextGivesNoPage) {
  ReportTemplate model;
  FullModel(model);
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  EXPECT_TRUE(pages.empty());
  EXPECT_TRUE(document.page.isNull());
}

TEST_F(BmpDocTest, TheSignatureImageIsDrawnForACompleteReportOnly) {
  // The image name DRWHO leads to templates/DRWHO/DRWHO.jpg under the program folder set in SetUp.
  // Between the two rounds just the completion flag changes, so it alone decides whether the green
  // image appears.
  std::filesystem::create_directories(folder_.folder() + "templates/DRWHO");
  test::SolidJpeg(folder_.folder() + "templates/DRWHO/DRWHO.jpg", 200, 40, Qt::green);
  for (bool complete : {true, false}) {
    ReportTemplate model;
    model.ReportText.text = "Short.";
    model.ReportSignature.present = true;
    model.ReportSignature.imageName = "DRWHO";
    model.StudyData.Completion.complete = complete;
    BmpDoc document;
    std::vector<QImage> pages;
    document.Create(model, pages);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(CountPixels(pages[0], 425, 330, 680, 600, test::IsGreen) > 100, complete);
  }
}

// Accented Windows-1252 letters, tab stops, a word wider than the text area and styled
// blocks, saved for viewing; the accented letters draw as the letters, not as boxes.
TEST_F(BmpDocTest, EverydayReportTextForViewing) {
  ReportTemplate model;
  FullModel(model);
  // A hex escape takes in all hex digits that follow it. These literals work unsplit because L, R
  // and M are not hex digits; a letter from A to F after an escape would need the literal to be
  // split there.
  model.PatientData.PatientName.value = "M\xdcLLER^J\xc9R\xd4ME";
  model.PatientData.cssClass = "patient";
  model.StudyData.cssClass = "study";
  model.ReportText.cssClass = "report";
  model.ParseStyle(".patient { font-family: Liberation Sans, Arial; font-size: 16px; font-weight: bold; }\n"
                   ".study { color: #e00; }\n.report { font-size: 15px; }");
  model.ReportText.text =
      "Befund:\tunauff\xe4llig\r\nSize\t12 mm\tstable\r\nCost\t\x80 10\r\n\r\n" + std::string(300, 'W') +
      "\r\nThe quick brown fox jumps over the lazy dog, and the lazy dog sleeps on while the "
      "radiologist dictates a long sentence that wraps at the right edge of the text area.";
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  test::SavePages(pages, "report-everyday-text");
  ASSERT_EQ(pages.size(), 1u);
  // The colour #e00 has a red value of 0xEE, 238, which is above the 200 that IsRed asks for.
  EXPECT_GT(CountPixels(pages[0], 467, 110, 849, 330, IsRed), 50);  // the study block in its colour
  // Every line of the long word stays inside the text area and its margins.
  EXPECT_EQ(CountPixels(pages[0], 0, 330, 51, 1045, IsDark), 0);
  // The text box ends at column 807 with a margin of 10, so the text should end at about column
  // 797.
  EXPECT_EQ(CountPixels(pages[0], 799, 330, 850, 1045, IsDark), 0);
}

// A known style after the hyphen becomes the bold and italic flags, while an unknown one, as in
// Times-Light, leaves the whole name as it is. Quotes, outer blanks and letter case do not matter
// for the known names, and other families pass through unchanged.
TEST(ScreenFontTest, TemplateFontNamesDrawInTheInstalledFamilies) {
  const struct {
    std::string name;
    ScreenFont font;
  } cases[] = {
      {"Times-Roman", {"Liberation Serif", false, false}},
      {"Times-BoldItalic", {"Liberation Serif", true, true}},
      {"Helvetica-Bold", {"Liberation Sans", true, false}},
      {"Courier-Oblique", {"Liberation Mono", false, true}},
      {"Helvetica", {"Liberation Sans", false, false}},
      {"Times New Roman", {"Liberation Serif", false, false}},
      {" 'times new roman' ", {"Liberation Serif", false, false}},
      {"Arial", {"Liberation Sans", false, false}},
      {"\"Courier New\"", {"Liberation Mono", false, false}},
      {"serif", {"Liberation Serif", false, false}},
      {"sans-serif", {"Liberation Sans", false, false}},
      {"Liberation Sans", {"Liberation Sans", false, false}},
      {"Times-Light", {"Times-Light", false, false}},
      {"DejaVu Sans", {"DejaVu Sans", false, false}},
      {"", {"", false, false}},
  };
  for (const auto& c : cases) {
    const ScreenFont font = ScreenFontOf(c.name);
    EXPECT_EQ(font.family, c.font.family) << c.name;
    EXPECT_EQ(font.bold, c.font.bold) << c.name;
    EXPECT_EQ(font.italic, c.font.italic) << c.name;
  }
}

// What fontconfig gives for the families the report pages name: the installed
// Liberation fonts, whatever else the machine has (with ghostscript's URW fonts,
// "Times" alone is answered with Nimbus Roman).
TEST(ScreenFontTest, TheNamedFamiliesAreTheOnesDrawn) {
  for (const char* name : {"Times-Roman", "Times New Roman", "Helvetica", "Arial", "Courier", "Courier New"}) {
    // QFont holds the family that was asked for, while QFontInfo tells which one the system
    // matched. The test therefore needs the Liberation fonts to be installed.
    const QFont font(QString::fromStdString(ScreenFontOf(name).family));
    EXPECT_TRUE(QFontInfo(font).family().startsWith("Liberation")) << name << ": " << QFontInfo(font).family().toStdString();
  }
}

// A style rule without a font family keeps the default "Times-Roman", which must draw
// in the same serif face as the reset font, not in the sans-serif fallback.
TEST_F(BmpDocTest, TheDefaultFamilyOfAStyleRuleDrawsInTimes) {
  std::vector<QImage> drawn[2];
  int index = 0;
  for (const char* rule : {".patient { font-size: 14px; }", ".patient { font-family: Times New Roman; font-size: 14px; }"}) {
    ReportTemplate model;
    FullModel(model);
    model.PatientData.cssClass = "patient";
    model.ParseStyle(rule);
    model.ReportText.text = "x";
    BmpDoc document;
    // The index moves on inside the call, so the check below has to look at index - 1.
    document.Create(model, drawn[index++]);
    ASSERT_EQ(drawn[index - 1].size(), 1u);
  }
  // QImage compares the contents, so a single glyph drawn from another face makes the pages
  // differ.
  EXPECT_TRUE(drawn[0][0] == drawn[1][0]);
}

// An empty label drops its line, as for PatientSex, but an empty value does not: the birth date
// keeps its label. Patient lines have two blanks after the label and study lines one. The
// completion line gets its value from the flag, Partial or Complete.
TEST(BlockLinesTest, LinesFollowTheirLabels) {
  PatientBlock patient;
  patient.PatientName.value = "DOE^JANE";
  patient.PatientID.value = "P1";
  patient.PatientSex.label = "";
  EXPECT_EQ(PatientLines(patient),
            (std::vector<std::string>{"Patient Name:  DOE^JANE", "Patient ID:  P1", "Patient BD:  "}));
  StudyBlock study;
  study.Completion.label = "Status:";
  study.StudyDescription = {"Exam:", "CT"};
  EXPECT_EQ(StudyLines(study), (std::vector<std::string>{"Status: Partial", "Exam: CT"}));
  study.Completion.complete = true;
  EXPECT_EQ(StudyLines(study).front(), "Status: Complete");
}

}  // namespace
}  // namespace vrk
