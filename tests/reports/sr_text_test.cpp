/*
 * Runs SRText over reports made by the system's own writer and by the hand-written builders, and
 * HtmlToText over short pages. ToText returns the text and leaves patient, observer, date,
 * completion and containers on the reader, where the tests inspect them. Some tests read a
 * document both with defined lengths and through Unfolded and expect the same result. By default a
 * plain text item comes out indented by five blanks and closed with CR LF; with false as the
 * second argument the text comes back as it was stored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/sr_text.h"
#include "reports/sr_writer.h"
#include "reports/sr_builder.h"
#include "support/allocation_meter.h"

namespace vrk {
namespace {

using test::Unfolded;

// A report as the system writes it: observer and one text item under "Radiology Report".
DcmObj OwnReport(const std::string& text, const std::string& observer, const std::string& completion) {
  // The text is passed on as given; the indent and the closing line break in the expected results
  // come from ToText.
  DcmObj report;
  InitSRDocument(report, "1.2.3", "1.2.3.4", "1.2.3.4.5", "Radiology Report", "S1", 900, 1);
  report.SetTag(0x0010, 0x0010, "DOE^JOHN");
  report.SetTag(0x0040, 0xA491, completion);
  DcmObj items;
  items.explicitVR = true;
  AddSRContentItem(items, "CODE01", "Observer Name", observer, 8, 3);
  AddSRContentItem(items, "CODE02", "Report Text", text, 1, 2);
  auto content = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  report.Append(std::move(content));
  return report;
}

TEST(SRTextTest, OwnReportReadsBackAsIndentedTextWithObserverAndCompletion) {
  const DcmObj report = OwnReport("No acute findings.", "SMITH^ANN", "COMPLETE");
  const DcmObj flat = Unfolded(report);
  for (const DcmObj* form : {&report, &flat}) {
    SRText reader;
    EXPECT_EQ(reader.ToText(*form), "     No acute findings.\r\n");
    EXPECT_EQ(reader.observerName, "SMITH^ANN");
    EXPECT_TRUE(reader.complete);
    EXPECT_EQ(reader.patientName, "DOE^JOHN");
    ASSERT_EQ(reader.containers.size(), 1u);
    EXPECT_EQ(reader.containers[0]->title, "Radiology Report");
  }
}

TEST(SRTextTest, TheUndefinedLengthFormGivesTheSameText) {
  const DcmObj report = OwnReport("Line one\r\nLine two", "SMITH^ANN", "PARTIAL");
  const DcmObj flat = Unfolded(report);
  // Shows that Unfolded really added item and delimiter tags; otherwise the comparison below would
  // read the same form twice.
  ASSERT_GT(flat.Count(), report.Count());
  SRText structured, walked;
  EXPECT_EQ(structured.ToText(report), walked.ToText(flat));
  // The indent goes before the first line only. This is the second reading by walked, so text from
  // the first must not pile up.
  EXPECT_EQ(walked.ToText(flat), "     Line one\r\nLine two\r\n");
  EXPECT_FALSE(walked.complete);
  EXPECT_EQ(walked.observerName, "SMITH^ANN");
}

TEST(SRTextTest, ReportDateIsTheCreationDateElseTheContentDate) {
  // In group 0008, elements 0012 and 0013 are the creation date and time, 0023 and 0033 the
  // content date and time. In the third case the empty creation date counts as none: the content
  // date 20240303 is taken, and the time stays empty because the case gives none.
  const struct {
    std::vector<std::pair<uint16_t, std::string>> dates;
    std::string date;
    std::string time;
  } cases[] = {
      {{{0x0012, "20240101"}, {0x0013, "101010"}, {0x0023, "20240202"}, {0x0033, "202020"}}, "20240101", "101010"},
      {{{0x0023, "20240202"}, {0x0033, "202020"}}, "20240202", "202020"},
      {{{0x0012, ""}, {0x0023, "20240303"}}, "20240303", ""},
  };
  for (const auto& c : cases) {
    DcmObj report = OwnReport("x", "", "PARTIAL");
    // A creation date left by the writer would win over the content date of the second case. Each
    // index is looked up just before its deletion, since removing a tag can shift those behind it.
    report.DeleteTag(report.FindIndex(0x0008, 0x0012));
    report.DeleteTag(report.FindIndex(0x0008, 0x0013));
    for (const auto& [element, value] : c.dates) report.SetTag(0x0008, element, value);
    SRText reader;
    reader.ToText(report);
    EXPECT_EQ(reader.reportDate, c.date);
    EXPECT_EQ(reader.reportTime, c.time);
  }
}

TEST(SRTextTest, ValuesOfOtherContainersBecomeLabelledLines) {
  const DcmObj num = test::NumItem("Diameter", "3.5", "cm");
  const DcmObj code = test::CodeItem("Finding", "F1", "Mass");
  const DcmObj date = test::DateItem("Onset", "20240115");
  const DcmObj text = test::TextItem("Comment", "Stable.");
  const DcmObj findings = test::ContainerItem("Findings", {&num, &code, &date, &text});
  const DcmObj reportCode = test::CodeItem("Procedure", "P1", "CT");
  const DcmObj reportDate = test::DateItem("Exam", "20240101");
  const DcmObj document = test::Document("Radiology Report", {&reportCode, &reportDate, &findings});
  const std::string expected =
      "     Diameter: 3.5 cm\r\n"
      "     Finding: Mass\r\n"
      "     Onset: 15/01/2024\r\n"
      "     Stable.\r\n";
  const DcmObj flat = Unfolded(document);
  for (const DcmObj* form : {&document, &flat}) {
    SRText reader;
    const std::string out = reader.ToText(*form);
    // The display date follows the locale; compare the rest exactly.
    EXPECT_NE(out.find("     Diameter: 3.5 cm\r\n     Finding: Mass\r\n     Onset: "), std::string::npos) << out;
    EXPECT_NE(out.find("\r\n     Stable.\r\n"), std::string::npos) << out;
    // Only the length is compared, because the order of day and month depends on the locale:
    // 15/01/2024 and 01/15/2024 both have ten characters.
    EXPECT_EQ(out.size(), expected.size()) << out;
    ASSERT_EQ(reader.containers.size(), 2u);
    EXPECT_EQ(reader.containers[0]->title, "Radiology Report");
    EXPECT_EQ(reader.containers[0]->parameters.size(), 2u);  // gathered, not written
    EXPECT_EQ(reader.containers[1]->title, "Findings");
    const Parameter& n = *reader.containers[1]->parameters[0];
    EXPECT_EQ(n.valueType, "NUM");
    EXPECT_EQ(n.name, "Diameter");
    EXPECT_EQ(n.value, "3.5");
    EXPECT_EQ(n.units, "cm");
    // For a code item, value holds the code and text its meaning; the written line shows the
    // meaning.
    const Parameter& c = *reader.containers[1]->parameters[1];
    EXPECT_EQ(c.name, "Finding");
    EXPECT_EQ(c.value, "F1");
    EXPECT_EQ(c.text, "Mass");
  }
}

TEST(SRTextTest, NestedContainersComeOutFlatInTheirOrder) {
  const DcmObj a = test::TextItem("T", "first");
  const DcmObj b = test::TextItem("T", "second");
  const DcmObj c = test::TextItem("T", "third");
  const DcmObj inner = test::ContainerItem("Inner", {&b});
  // Item c follows the inner container, so "third" shows that reading returns to Outer after
  // Inner. The containers are listed in the order in which they open.
  const DcmObj outer = test::ContainerItem("Outer", {&a, &inner, &c});
  const DcmObj document = test::Document("Report", {&outer});
  SRText reader;
  EXPECT_EQ(reader.ToText(document), "     first\r\n     second\r\n     third\r\n");
  std::vector<std::string> titles;
  for (const auto& container : reader.containers) titles.push_back(container->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Report", "Outer", "Inner"}));
}

TEST(SRTextTest, TextItemsThatAreEmptyOrNamedHtmlAreLeftOut) {
  const DcmObj empty = test::TextItem("Comment", "   ");
  // Dropped because of its concept name and not because of its markup: the page below holds markup
  // too and is shown.
  const DcmObj named = test::TextItem("HtmlSource", "<p>kept out</p>");
  const DcmObj page = test::TextItem("Page", "<html><body>\r\n<p>Shown</p>\r\n</body></html>");
  const DcmObj document = test::Document("Report", {&empty, &named, &page});
  SRText reader;
  // HtmlToText reduces the page to "Shown" and one line break; ToText adds the second break and no
  // indent.
  EXPECT_EQ(reader.ToText(document), "Shown\r\n\r\n");
}

TEST(SRTextTest, ATopLevelVerifyingObserverNamesTheObserver) {
  DcmObj document = test::Document("Report", {});
  document.SetTag(0x0040, 0xA075, "VERIFIER^VAL");
  SRText reader;
  reader.ToText(document);
  EXPECT_EQ(reader.observerName, "VERIFIER^VAL");
}

TEST(SRTextTest, ADocumentWithoutContainerGivesNoText) {
  DcmObj document;
  AddDcmTag(document, 0x0010, 0x0010, "DOE^JOHN");
  // This tag normally holds the text of an item, but no container surrounds it, so it is ignored.
  // The patient name needs no container.
  AddDcmTag(document, 0x0040, 0xA160, "text outside any container");
  SRText reader;
  EXPECT_EQ(reader.ToText(document), "");
  EXPECT_EQ(reader.patientName, "DOE^JOHN");
}

TEST(SRTextTest, ReadingForEditingGivesTheTextAsItWasWritten) {
  // Apart from the plain one, each text has something that tidying would change: leading blanks, a
  // break at the start, blank lines at the end, bytes above 0x7F.
  const std::string texts[] = {"Plain", "  Indented first line\r\n\r\nThird line\r\n", "\r\nStarts with a break",
                               "Ends with a blank line\r\n\r\n", "Acc\xe9nt and \x80uro"};
  for (const std::string& text : texts) {
    const DcmObj report = OwnReport(text, "OBS", "PARTIAL");
    SRText reader;
    EXPECT_EQ(reader.ToText(report, false), text);
    // Saved and read again: nothing is added.
    const DcmObj again = OwnReport(reader.ToText(report, false), "OBS", "PARTIAL");
    SRText second;
    EXPECT_EQ(second.ToText(again, false), text);
  }
}

TEST(SRTextTest, ToTextTwiceGivesTheSameText) {
  const DcmObj report = OwnReport("Once.", "OBS", "PARTIAL");
  SRText reader;
  const std::string first = reader.ToText(report);
  EXPECT_EQ(reader.ToText(report), first);
  // Containers kept from the first call would make this two.
  EXPECT_EQ(reader.containers.size(), 1u);
}

TEST(SRTextTest, DeepNestingIsReadToABoundedDepth) {
  DcmObj innermost = test::TextItem("T", "deepest");
  // Each pass wraps the result of the one before, so level 0 lies innermost and level 299 next to
  // the root. The new container is complete before it replaces innermost, which it encodes.
  for (int level = 0; level < 300; ++level) {
    const DcmObj text = test::TextItem("T", "level " + std::to_string(level));
    innermost = test::ContainerItem("C" + std::to_string(level), {&text, &innermost});
  }
  const DcmObj document = test::Document("Report", {&innermost});
  SRText reader;
  const std::string text = reader.ToText(document);
  // The bound cuts off the innermost levels, while the text of the outer ones read before it is
  // kept.
  EXPECT_EQ(text.find("deepest"), std::string::npos);
  EXPECT_NE(text.find("level 299"), std::string::npos);
  EXPECT_LT(reader.containers.size(), static_cast<size_t>(kMaxSRDepth));
  EXPECT_GT(reader.containers.size(), 16u);
}

// Twenty containers (forty sequence and item levels of defined length) nested around a
// large value that holds no text: reading the report never copies what it nests, so
// its memory stays far below the size of the report. A copy per level made this report
// of 2 MB cost some 80 MB.
TEST(SRTextTest, NestedContainersAreReadInPlaceWithoutCopies) {
  constexpr int kLevels = 20;
  DcmObj innermost = test::TextItem("T", "deepest");
  const std::vector<uint8_t> payload(2 << 20, 0x5A);
  innermost.Append(std::make_unique<DcmTag>(0x0009, 0x1010, static_cast<uint32_t>(payload.size()),
                                            payload.data(), "OB"));
  // Counts down so that level 0 ends up outermost and the expected text can be put together in
  // ascending order.
  for (int level = kLevels - 1; level >= 0; --level) {
    const DcmObj text = test::TextItem("T", "level " + std::to_string(level));
    innermost = test::ContainerItem("C" + std::to_string(level), {&text, &innermost});
  }
  const DcmObj document = test::Document("Report", {&innermost});
  // Document appends the content sequence last, so this length covers everything nested in it,
  // payload included.
  const size_t reportSize = document.At(document.Count() - 1).length;
  ASSERT_GT(reportSize, payload.size());

  // Started once the report exists, so that the peak reflects the reading and not the building.
  test::AllocationMeter meter;
  SRText reader;
  const std::string text = reader.ToText(document);
  // An eighth of the report is a little over 256 KiB, so a single copy of the 2 MiB payload fails
  // the test.
  EXPECT_LT(meter.PeakBytes(), reportSize / 8) << "peak " << meter.PeakBytes() << " for " << reportSize;
  std::string expected;
  for (int level = 0; level < kLevels; ++level) expected += "     level " + std::to_string(level) + "\r\n";
  EXPECT_EQ(text, expected + "     deepest\r\n");
}

TEST(SRTextTest, AMalformedNestedValueEndsItsReadingWithoutHarm) {
  const DcmObj good = test::TextItem("T", "readable");
  DcmObj document = test::Document("Report", {&good});
  // A sequence whose item claims more bytes than it holds.
  const uint8_t hostile[] = {0xFE, 0xFF, 0x00, 0xE0, 0xFF, 0xFF, 0xFF, 0x7F, 0x40, 0x00, 0x60, 0xA1};
  // Placed behind the good content: the text read before the bad value has to survive it.
  document.Append(std::make_unique<DcmTag>(0x0040, 0xA731, sizeof hostile, hostile, "SQ"));
  SRText reader;
  EXPECT_EQ(reader.ToText(document), "     readable\r\n");
}

TEST(SRTextTest, EncapsulatedDataInsideASequenceDoesNotEndIt) {
  DcmObj document = test::Unfolded(test::Document("Report", {}));
  // An icon with encapsulated pixel data inside an undefined-length sequence.
  document.Append(std::make_unique<DcmTag>(0x0088, 0x0200, kUndefinedLength, nullptr, "SQ"));
  document.Append(std::make_unique<DcmTag>(0xFFFE, 0xE000, kUndefinedLength, nullptr, ""));
  document.Append(std::make_unique<DcmTag>(0x7FE0, 0x0010, kUndefinedLength, nullptr, "OB"));
  document.Append(std::make_unique<DcmTag>(0xFFFE, 0xE000, 0, nullptr, ""));
  // This delimiter ends the pixel data, not the icon sequence. A reader that closed the sequence
  // here would take ICON^NAME below for the patient's name in place of DOE^JANE.
  document.Append(std::make_unique<DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, ""));
  document.Append(std::make_unique<DcmTag>(0x0010, 0x0010, "ICON^NAME"));
  document.Append(std::make_unique<DcmTag>(0xFFFE, 0xE00D, 0, nullptr, ""));
  document.Append(std::make_unique<DcmTag>(0xFFFE, 0xE0DD, 0, nullptr, ""));
  SRText reader;
  reader.ToText(document);
  EXPECT_EQ(reader.patientName, "DOE^JANE");
}

TEST(HtmlToTextTest, KeepsTheTextOutsideTagsLineByLine) {
  // Text before the first tag and empty lines are dropped, a line break inside a tag does not end
  // the tag, and entities stay undecoded. Valid UTF-8 becomes eight-bit Windows-1252 text,
  // declared or not: the euro sign, e2 82 ac, turns into 80. Other bytes stay as they are: in the
  // latin-1 case e9 is followed by t, which cannot continue a UTF-8 sequence.
  const struct {
    std::string html;
    std::string text;
  } cases[] = {
      {"<html><body>Hello</body></html>", "Hello\r\n"},
      {"before the first tag <p>after</p>", "after\r\n"},
      {"<p>one</p>\r\n<p>two</p>\n\n<p>three</p>", "one\r\ntwo\r\nthree\r\n"},
      {"<p\r\nclass='x'>spans</p>", "spans\r\n"},
      {"<\r\n<p>x</p>", "x\r\n"},
      {"<p>&amp; stays</p>", "&amp; stays\r\n"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<p>Gr\xc3\xbc\xc3\x9f \xe2\x82\xac</p>", "Gr\xfc\xdf \x80\r\n"},
      {"<p>undeclared \xc3\xa9</p>", "undeclared \xe9\r\n"},
      {"<p>latin-1 \xe9t\xe9</p>", "latin-1 \xe9t\xe9\r\n"},
      {"<p>not utf-8 \xc9t\xe9</p>", "not utf-8 \xc9t\xe9\r\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

}  // namespace
}  // namespace vrk
