#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "reports/report_template.h"
#include "support/allocation_meter.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

class TemplateTest : public ::testing::Test {
 protected:
  // Loads a template whose body (and head) are given.
  bool Load(const std::string& head, const std::string& body, const std::string& root = "html") {
    const std::string path = folder_.file("template.html");
    std::ofstream(path) << "<" << root << "><head>" << head << "</head><body>" << body << "</body></" << root
                        << ">";
    return model_.Load(path);
  }
  bool LoadRaw(const std::string& content) {
    const std::string path = folder_.file("raw.html");
    std::ofstream(path) << content;
    return model_.Load(path);
  }

  test::TempDir folder_;
  test::LogCapture log_;
  ReportTemplate model_;
};

TEST_F(TemplateTest, ConstructionGivesTheDefaults) {
  EXPECT_EQ(model_.PatientData.PatientID.label, "Patient ID: ");
  EXPECT_EQ(model_.PatientData.PatientName.label, "Patient Name: ");
  EXPECT_EQ(model_.PatientData.PatientBD.label, "Patient BD: ");
  EXPECT_EQ(model_.PatientData.PatientSex.label, "Patient Sex: ");
  EXPECT_EQ(model_.StudyData.StudyDate.label, "");
  EXPECT_FALSE(model_.ReportHeader.present || model_.PatientData.present || model_.StudyData.present ||
               model_.ReportText.present || model_.ReportSignature.present || model_.ReportFooter.present);
  EXPECT_TRUE(model_.styles.empty());
  const ReportStyle style;
  EXPECT_EQ(style.fontFamily, "Times-Roman");
  EXPECT_EQ(style.fontSize, "12");
  EXPECT_EQ(style.color, "0x000");
  EXPECT_EQ(style.backgroundColor, "0xfff");
  EXPECT_EQ(style.textAlign, "left");
}

TEST_F(TemplateTest, TheMinimalTemplateSetsBlocksLabelsAndStyle) {
  ASSERT_TRUE(Load(
      "<style>.patient { font-family: Arial; font-size: 12px; font-weight: bold; color: #000080; }</style>",
      "<div id='header' class='header'/>"
      "<div id='patient' class='patient'><div><b>Name:</b> [PatientName]</div><div>ID: [PatientID]</div></div>"
      "<div id='study' class='study'><div>Study Date: [StudyDate]</div><div>Status: [Completion]</div></div>"
      "<div id='report' class='report'/><div id='signature' class='signature'/><div id='footer' class='footer'/>"));
  EXPECT_TRUE(model_.ReportHeader.present && model_.PatientData.present && model_.StudyData.present &&
              model_.ReportText.present && model_.ReportSignature.present && model_.ReportFooter.present);
  EXPECT_EQ(model_.PatientData.cssClass, "patient");
  EXPECT_EQ(model_.PatientData.PatientName.label, "Name:");
  EXPECT_EQ(model_.PatientData.PatientID.label, "ID:");
  EXPECT_EQ(model_.PatientData.PatientBD.label, "Patient BD: ");  // not named: default kept
  EXPECT_EQ(model_.StudyData.StudyDate.label, "Study Date:");
  EXPECT_EQ(model_.StudyData.Completion.label, "Status:");
  EXPECT_EQ(model_.StudyData.AccessionNumber.label, "");
  ASSERT_EQ(model_.styles.size(), 1u);
  const ReportStyle& style = *model_.styles[0];
  EXPECT_EQ(style.selector, ".patient");
  EXPECT_EQ(style.fontFamily, "Arial");
  EXPECT_EQ(style.fontSize, "12px");
  EXPECT_EQ(style.fontWeight, "bold");
  EXPECT_EQ(style.color, "#000080");
  EXPECT_EQ(FindReportStyle(model_.styles, "patient"), &style);
  EXPECT_EQ(FindReportStyle(model_.styles, ""), nullptr);
  EXPECT_EQ(FindReportStyle(model_.styles, "study"), nullptr);
}

TEST_F(TemplateTest, PlaceholderLabelsFollowTheirRules) {
  const struct {
    std::string body;
    std::string patientID, patientName, studyDate, studyDescription;
  } cases[] = {
      // Placeholders directly in the block: present, labels not read.
      {"<div id='patient'>ID: [PatientID]</div>", "Patient ID: ", "Patient Name: ", "", ""},
      // One text naming two study fields: both get its label.
      {"<div id='study'><div>Study Date: [StudyDate] Description: [StudyDescription]</div></div>",
       "Patient ID: ", "Patient Name: ", "Study Date:", "Study Date:"},
      // One patient text naming two: only the first in order is taken.
      {"<div id='patient'><div>ID: [PatientID] Name: [PatientName]</div></div>", "ID:", "Patient Name: ", "", ""},
      // An element's text keeps its trailing blank.
      {"<div id='patient'><div><b>Name: </b>[PatientName]</div></div>", "Patient ID: ", "Name: ", "", ""},
      // A placeholder with nothing before it gets no label.
      {"<div id='patient'><div>[PatientName]</div></div>", "Patient ID: ", "", "", ""},
      // A nested div is read in its own right; the block element itself is not a div read.
      {"<div id='patient'><div>ID: [PatientID]<div>Who: [PatientName]</div></div></div>", "ID:", "Who:", "", ""},
      // The block may sit deep inside other elements.
      {"<table><tr><td><span id='study'><div>When: [StudyDate]</div></span></td></tr></table>",
       "Patient ID: ", "Patient Name: ", "When:", ""},
  };
  for (const auto& c : cases) {
    ReportTemplate fresh;
    const std::string path = folder_.file("case.html");
    std::ofstream(path) << "<html><body>" << c.body << "</body></html>";
    ASSERT_TRUE(fresh.Load(path)) << c.body;
    EXPECT_EQ(fresh.PatientData.PatientID.label, c.patientID) << c.body;
    EXPECT_EQ(fresh.PatientData.PatientName.label, c.patientName) << c.body;
    EXPECT_EQ(fresh.StudyData.StudyDate.label, c.studyDate) << c.body;
    EXPECT_EQ(fresh.StudyData.StudyDescription.label, c.studyDescription) << c.body;
  }
}

TEST_F(TemplateTest, ElementNamesAndIdsAreComparedAsTheTemplateRulesSay) {
  ASSERT_TRUE(LoadRaw("<HTML><Head><Style>.x { color: red; }</Style><style>.y { color: blue; }</style></Head>"
                      "<BODY><DIV id='study'><DIV>Date: [StudyDate]</DIV></DIV><p id='Patient'/>"
                      "<p id='footer' class='f1'/><p id='footer' class='f2'/></BODY></HTML>"));
  ASSERT_EQ(model_.styles.size(), 1u);  // Style is no style element; Head is a head
  EXPECT_EQ(model_.styles[0]->selector, ".y");
  EXPECT_TRUE(model_.StudyData.present);
  EXPECT_EQ(model_.StudyData.StudyDate.label, "");  // DIV is no div
  EXPECT_FALSE(model_.PatientData.present);        // the id Patient names nothing
  EXPECT_EQ(model_.ReportFooter.cssClass, "f2");   // a second id overwrites the class
}

TEST_F(TemplateTest, ATemplateWithoutBodyLoadsWithEveryBlockAbsent) {
  ASSERT_TRUE(LoadRaw("<html><head><style>.a { color: red; }</style></head></html>"));
  EXPECT_FALSE(model_.PatientData.present || model_.ReportText.present);
  EXPECT_EQ(model_.styles.size(), 1u);
}

TEST_F(TemplateTest, CDataStylesAddNoRule) {
  ASSERT_TRUE(Load("<style><![CDATA[.a { color: red; }]]></style>", ""));
  EXPECT_TRUE(model_.styles.empty());
}

TEST_F(TemplateTest, TemplateTextIsHeldAsEightBitText) {
  ASSERT_TRUE(Load("", "<div id='patient'><div>N\xc3\xa1me: [PatientName]</div></div>"));
  EXPECT_EQ(model_.PatientData.PatientName.label, "N\xe1me:");
}

TEST_F(TemplateTest, FailuresAreLoggedAndKeepWhatWasRead) {
  EXPECT_FALSE(model_.Load(folder_.file("missing.html")));
  EXPECT_TRUE(log_.Contains("WARNING, ReportTemplate::Load, File does not Exist: " + folder_.file("missing.html")));
  EXPECT_FALSE(LoadRaw("<html><body><div id='patient'>&nbsp;</div></body></html>"));
  EXPECT_TRUE(log_.Contains("ERROR, ReportTemplate::Load, "));
  EXPECT_FALSE(LoadRaw("<html><body><div id='report'></body></html>"));
  EXPECT_FALSE(model_.ReportText.present);
}

TEST_F(TemplateTest, NothingOutsideTheDocumentIsRead) {
  const std::string secret = folder_.file("secret.txt");
  std::ofstream(secret) << "SECRET";
  EXPECT_FALSE(LoadRaw("<!DOCTYPE html [<!ENTITY e SYSTEM \"file://" + secret +
                       "\">]><html><body><div id='patient'><div>&e; [PatientName]</div></div></body></html>"));
  EXPECT_EQ(model_.PatientData.PatientName.label, "Patient Name: ");
  EXPECT_FALSE(LoadRaw("<!DOCTYPE html [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;\">]>"
                       "<html><body><div id='report'>&b;</div></body></html>"));
  EXPECT_TRUE(log_.Contains("entity declarations are not accepted"));
  // A document type without declarations of its own is an ordinary XHTML page.
  EXPECT_TRUE(LoadRaw("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\"><html><body><div id='report'/></body></html>"));
  EXPECT_TRUE(model_.ReportText.present);
}

std::string Repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// Forty thousand nested elements overflowed the stack of the recursive walk: the depth
// is bounded before the document is built. A template at the bound loads.
TEST_F(TemplateTest, NestingBeyondTheBoundIsRefusedBeforeTheDocumentIsBuilt) {
  EXPECT_FALSE(Load("", Repeated("<div>", 40000) + "<p id='report'/>" + Repeated("</div>", 40000)));
  EXPECT_TRUE(log_.Contains("ERROR, ReportTemplate::Load, elements nested deeper than 256 levels"));
  EXPECT_FALSE(model_.ReportText.present);

  const int inside = kMaxTemplateDepth - 3;  // html, body and the block itself
  ASSERT_TRUE(Load("", Repeated("<div>", inside) + "<p id='report' class='r'/>" + Repeated("</div>", inside)));
  EXPECT_TRUE(model_.ReportText.present);
  EXPECT_EQ(model_.ReportText.cssClass, "r");
}

TEST_F(TemplateTest, ATemplateBeyondItsSizeBoundIsNotRead) {
  const std::string path = folder_.file("large.html");
  std::ofstream(path) << "<html><body><div id='report'/>" << std::string(8 * kMaxTemplateBytes, ' ')
                      << "</body></html>";
  test::AllocationMeter meter;
  EXPECT_FALSE(model_.Load(path));
  EXPECT_LT(meter.PeakBytes(), kMaxTemplateBytes);
  EXPECT_TRUE(log_.Contains("ERROR, ReportTemplate::Load, " + path + ": larger than 1048576 bytes"));
  EXPECT_FALSE(model_.ReportText.present);
}

// Patient blocks nested two hundred deep: each block reads every div inside it, later
// blocks after earlier ones, so the innermost block's label wins over a later div of
// the outermost; a placeholder that only the outermost block names keeps its label.
TEST_F(TemplateTest, NestedBlocksWithTheSameIdGiveTheLabelsOfTheLastBlockThatNamesThem) {
  constexpr int kBlocks = 200;
  std::string body;
  for (int level = 0; level < kBlocks; ++level)
    body += "<div id='patient' class='p" + std::to_string(level) + "'><div>Name " + std::to_string(level) +
            ": [PatientName]</div>";
  for (int level = kBlocks - 1; level >= 0; --level)
    body += level == 0 ? "<div>Late: [PatientName]</div><div>ID: [PatientID]</div></div>" : "</div>";
  ASSERT_TRUE(Load("", body));
  EXPECT_EQ(model_.PatientData.cssClass, "p199");
  EXPECT_EQ(model_.PatientData.PatientName.label, "Name 199:");
  EXPECT_EQ(model_.PatientData.PatientID.label, "ID:");
  EXPECT_EQ(model_.PatientData.PatientSex.label, "Patient Sex: ");
}

TEST(ParseStyleTest, AStyleLineOfAQuarterMegabyteIsOneRule) {
  const std::string line = ".report { " + Repeated("color: #ff0000; ", 17000) + "font-size: 9px; }";
  ASSERT_GT(line.size(), 256u * 1024);
  ReportTemplate model;
  model.ParseStyle(line);
  ASSERT_EQ(model.styles.size(), 1u);
  EXPECT_EQ(model.styles[0]->selector, ".report");
  EXPECT_EQ(model.styles[0]->color, "#ff0000");
  EXPECT_EQ(model.styles[0]->fontSize, "9px");
}

TEST(ParseStyleTest, RulesAreReadOneALine) {
  const struct {
    std::string text;
    std::vector<std::string> selectors;
    std::string firstColor;
    std::string firstSize;
  } cases[] = {
      {".a { color: #ff0000; font-size: 14px; }", {".a"}, "#ff0000", "14px"},
      // The last declaration without ";" keeps the brace.
      {".a { font-size: 10px; color: #ff0000 }", {".a"}, "#ff0000 }", "10px"},
      // A rule over three lines gives three useless records.
      {".a {\r\n  color: red;\r\n}", {".a", "color: red;", "}"}, "0x000", "12"},
      // Two semicolons in a row end the rule.
      {".a { font-size: 9px;; color: red; }", {".a"}, "0x000", "9px"},
      // Blank and empty lines are skipped; an unknown key changes nothing.
      {"\n\n   \n.b { margin: 0; color: blue; }\n", {".b"}, "blue", "12"},
      // No brace: the whole line is the selector.
      {"just text", {"just text"}, "0x000", "12"},
      {"", {}, "", ""},
  };
  for (const auto& c : cases) {
    ReportTemplate model;
    model.ParseStyle(c.text);
    std::vector<std::string> selectors;
    for (const auto& style : model.styles) selectors.push_back(style->selector);
    EXPECT_EQ(selectors, c.selectors) << c.text;
    if (model.styles.empty()) continue;
    EXPECT_EQ(model.styles[0]->color, c.firstColor) << c.text;
    EXPECT_EQ(model.styles[0]->fontSize, c.firstSize) << c.text;
  }
}

TEST(ParseStyleTest, FontNameAndSizeOfARule) {
  const struct {
    std::string family, size;
    std::string name;
    int32_t points;
  } cases[] = {
      {"Arial, sans-serif", "12px", "Arial", 12},  {"Times-Roman", "12", "Times-Roman", 12},
      {"Courier", "12pt", "Courier", 14},          {"Courier", "12 px", "Courier", 14},
      {"Courier", "1.5em", "Courier", 14},         {"Courier", "", "Courier", 14},
      {" Spaced ,x", "20px", " Spaced ", 20},      {"A", "99999999999px", "A", 14},
  };
  for (const auto& c : cases) {
    ReportStyle style;
    style.fontFamily = c.family;
    style.fontSize = c.size;
    EXPECT_EQ(StyleFontName(style), c.name) << c.family;
    EXPECT_EQ(StyleFontSize(style), c.points) << c.size;
  }
}

}  // namespace
}  // namespace vrk
