/*
 * Renders reports to PDF bytes with PDFDoc and checks them by searching the raw bytes and the
 * captured log, without a PDF reader. Most tests go through Render, which also checks that the
 * document is whole, so a test about a missing image or a wrong date proves as well that the
 * output survives it. Page counts show how text and signature are spread over pages. AgeInYears is
 * tested directly with a fixed time.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "reports/pdf_doc.h"
#include <fstream>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

// Pages of a libHaru document: each page object's dictionary holds "/Type /Page".
int PageCount(const std::vector<uint8_t>& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  int pages = 0;
  // The search also finds "/Type /Pages", the node that groups pages. The text sought is 11
  // characters long, so the character at offset 11 tells them apart.
  for (size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
    if (at + 11 < text.size() && text[at + 11] != 's') ++pages;
  return pages;
}

bool IsWholeDocument(const std::vector<uint8_t>& pdf) {
  const std::string text(pdf.begin(), pdf.end());
  return text.rfind("%PDF-", 0) == 0 && text.find("%%EOF") != std::string::npos;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Checks with EXPECT because it returns a value; a caller may ignore the bytes and still have the
// document checked.
std::vector<uint8_t> Render(ReportTemplate& model) {
  std::vector<uint8_t> pdf;
  PDFDoc document;
  EXPECT_TRUE(document.Create(model, pdf));
  EXPECT_TRUE(IsWholeDocument(pdf));
  return pdf;
}

TEST(PDFDocTest, TextFlowsOverAsManyPagesAsItNeeds) {
  // At Helvetica 12 the first page takes the lines at y 258 to 786 (45 lines), later
  // pages those at y 101 to 785 (58); a last line below y 714 leaves room for the
  // signature, one further down gets a page of its own for it.
  const struct {
    int lines;
    int pages;
  } cases[] = {{1, 1}, {39, 1}, {40, 2}, {44, 2}, {45, 2}, {46, 2}, {45 + 58, 3}, {45 + 52, 2}, {45 + 53, 3}};
  for (const auto& c : cases) {
    ReportTemplate model;
    model.ReportText.text = Lines(c.lines);
    EXPECT_EQ(PageCount(Render(model)), c.pages) << c.lines << " lines";
  }
}

TEST(PDFDocTest, TextThatFitsNoLineStillEndsItsPages) {
  test::LogCapture log;
  const struct {
    std::string text;
    std::string fontSize;
    std::string weight;
  } cases[] = {
      {std::string(3000, 'W'), "12px", ""},              // one word far wider than the line
      {"a b c d e f g h", "5000px", ""},                  // a font larger than the page
      {"a b c", "0px", ""},                               // a size libHaru cannot draw
      {std::string("with\0nul", 8), "12px", ""},          // a NUL inside the text
      {"bold times " + Lines(60), "12px", "bold"},        // Times-Roman-Bold is no base font
  };
  for (const auto& c : cases) {
    ReportTemplate model;
    model.ReportText = {c.text, "report", true};
    model.ReportSignature.present = true;
    model.ReportSignature.signer = "DR^WHO";
    model.ReportSignature.cssClass = "signature";
    model.ParseStyle(".report { font-family: Times-Roman; font-size: " + c.fontSize + "; font-weight: " +
                     c.weight + "; }");
    // The second call adds to the first one's rules, as the warnings expected below come from
    // both.
    model.ParseStyle(".signature { font-family: NoSuchFont; }");
    const std::vector<uint8_t> pdf = Render(model);
    EXPECT_GE(PageCount(pdf), 1) << c.fontSize;
    // The bound allows about one page for each character, so it catches text that is repeated or
    // pages that do not advance.
    EXPECT_LE(PageCount(pdf), static_cast<int>(c.text.size()) + 2) << c.fontSize;
  }
  EXPECT_TRUE(log.Contains("WARNING, PDFDoc::SetFont, no base font Times-Roman-Bold, Helvetica-Bold used"));
  EXPECT_TRUE(log.Contains("WARNING, PDFDoc::SetFont, no base font NoSuchFont, Helvetica used"));
}

TEST(PDFDocTest, MissingImagesAreLoggedAndTheDocumentIsStillWhole) {
  test::LogCapture log;
  ReportTemplate model;
  model.ReportText.text = "text";
  model.ReportHeader = {"/nonexistent/header.jpg", "", true};
  model.ReportFooter = {"/nonexistent/footer.jpg", "", true};
  model.ReportSignature.present = true;
  model.ReportSignature.imageName = "../escape";
  // The signature image is looked for once the report is complete, and this name is then refused
  // because it would lead out of its folder.
  model.StudyData.Completion.complete = true;
  Render(model);
  EXPECT_TRUE(log.Contains("WARNING, PDFDoc::Header, Image does not exist: /nonexistent/header.jpg"));
  EXPECT_TRUE(log.Contains("WARNING, PDFDoc::Footer, Image does not exist: /nonexistent/footer.jpg"));
  EXPECT_TRUE(log.Contains("INFO, PDFDoc::Signature, UserName: ../escape, CFlag: True"));
  EXPECT_TRUE(log.Contains("ERROR, SignatureImagePath, the signer's name cannot name a file: ../escape"));
}

TEST(PDFDocTest, AFileThatIsNoJPEGIsRefusedWithItsErrorCode) {
  test::LogCapture log;
  test::TempDir folder;
  const std::string fake = folder.file("header.jpg");
  // The unnamed stream is closed at the end of this statement, so the file is fully written before
  // it is read.
  std::ofstream(fake) << "not a jpeg";
  ReportTemplate model;
  model.ReportText.text = "text";
  model.ReportHeader = {fake, "", true};
  Render(model);
  EXPECT_TRUE(log.Contains("ERROR, PDFDoc::DrawImage, " + fake + ", "));
}

TEST(PDFDocTest, AgeInYearsCountsDaysOverAYearOf365AndAQuarterDays) {
  std::tm at{};
  at.tm_year = 2024 - 1900;
  at.tm_mon = 1;
  at.tm_mday = 28;
  at.tm_hour = 12;
  // A negative value lets mktime work out whether summer time applies.
  at.tm_isdst = -1;
  const std::time_t now = std::mktime(&at);
  const struct {
    const char* birth;
    int32_t age;
  } cases[] = {{"19600229", 63}, {"20000228", 24}, {"20000229", 23}, {"00000101", -1}, {"19000101", -1},
               {"19601301", -1}, {"19600431", -1}, {"1960022", -1},  {"196002290", -1}, {"1960AB01", -1}};
  // From 29 February 2000 to this day are 8765 days, one short of 24 * 365.25 = 8766, so the age
  // is 23; born a day earlier it is 24. A date that is not accepted, such as month 13, 31 April or
  // one of seven digits, gives -1.
  for (const auto& c : cases) EXPECT_EQ(AgeInYears(c.birth, now), c.age) << c.birth;
}

TEST(PDFDocTest, AWrongBirthDateIsLoggedAndItsLineLeftEmpty) {
  test::LogCapture log;
  ReportTemplate model;
  model.ReportText.text = "text";
  model.PatientData.present = true;
  model.PatientData.PatientBD.value = "19001301";
  Render(model);
  EXPECT_TRUE(log.Contains("ERROR, PDFDoc::Patient, PatientBD has wrong format: 19001301"));
}

// Unlike BmpDoc, which gives no page for an empty text, PDFDoc still makes one.
TEST(PDFDocTest, AnEmptyReportIsOnePageWithoutText) {
  ReportTemplate model;
  EXPECT_EQ(PageCount(Render(model)), 1);
}

}  // namespace
}  // namespace vrk
