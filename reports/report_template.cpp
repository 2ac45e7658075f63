/*
 * Fills the report model from a structured report and turns the template's style text into rules
 * that the renderers look up. ParseStyle appends one rule per line, and FindReportStyle returns
 * the first that matches, so the order of the lines decides between rivals. The renderers then
 * take the font name and size out of the rule's texts with StyleFontName and StyleFontSize. ReadSR
 * works apart from the styles and replaces only values.
 */
#include "reports/report_template.h"

#include <charconv>
#include <string_view>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "reports/sr_text.h"
#include "reports/text_lines.h"

namespace vrk {

namespace {

// Keys must match exactly; unknown ones are ignored. An empty value still replaces the default: an
// empty font-size makes StyleFontSize return 14, not 12.
void SetDeclaration(ReportStyle& style, const std::string& key, const std::string& value) {
  if (key == "font-family") style.fontFamily = value;
  else if (key == "font-size") style.fontSize = value;
  else if (key == "font-weight") style.fontWeight = value;
  else if (key == "color") style.color = value;
  else if (key == "background-color") style.backgroundColor = value;
  else if (key == "text-align") style.textAlign = value;
}

// One rule a line: "selector { key: value; key: value; }". The declarations are cut
// once, piece after piece: a style line of any length is read in one pass.
std::unique_ptr<ReportStyle> ParseRule(const std::string& line) {
  auto style = std::make_unique<ReportStyle>();
  // A line without a brace becomes a selector as a whole, and its rule keeps the default values.
  const size_t brace = line.find('{');
  style->selector = Trim(line.substr(0, brace));
  const std::string declarations =
      brace == std::string::npos ? std::string() : Trim(GetToken(2, "{", line));
  // The declarations end at the first empty piece: two semicolons in a row end the rule.
  std::string_view rest = declarations;
  // The views point into declarations, which must outlive the loop. A closing brace after the last
  // semicolon arrives as a piece of its own and matches no key.
  while (!rest.empty()) {
    const size_t semicolon = rest.find(';');
    const std::string_view piece = rest.substr(0, semicolon);
    if (piece.empty()) break;
    SetDeclaration(*style, Trim(GetToken(1, ":", piece)), Trim(GetToken(2, ":", piece)));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return style;
}

}  // namespace

void ReportTemplate::ParseStyle(std::string_view text) {
  for (std::string_view raw : SplitLines(text)) {
    const std::string line = Trim(raw);
    if (!line.empty()) styles.push_back(ParseRule(line));
  }
}

// A part of the selector is enough: class "Text" finds ".ReportText". The pointer stays valid
// while the list holds the rule, even if the list grows.
const ReportStyle* FindReportStyle(const StyleList& styles, const std::string& cssClass) {
  if (cssClass.empty()) return nullptr;
  for (const auto& style : styles)
    if (style->selector.find(cssClass) != std::string::npos) return style.get();
  return nullptr;
}

bool ReportTemplate::ReadSR(const DcmObj& dataSet) {
  SRText reader;
  // ToText has to run first, because it also fills the reader's fields that are copied below. With
  // no text the function stops there, the old text already replaced by an empty one.
  ReportText.text = reader.ToText(dataSet);
  if (ReportText.text.empty()) {
    WriteLog("WARNING, ReportTemplate::ReadSR, text is empty");
    return false;
  }
  PatientData.PatientID.value = reader.patientID;
  PatientData.PatientName.value = reader.patientName;
  PatientData.PatientBD.value = reader.patientBirthDate;
  PatientData.PatientSex.value = reader.patientSex;
  StudyData.StudyDate.value = reader.studyDate;
  StudyData.StudyDescription.value = reader.studyDescription;
  StudyData.AccessionNumber.value = reader.accessionNumber;
  StudyData.ReferringPhysician.value = reader.referringPhysician;
  StudyData.ReportDate.date = reader.reportDate;
  StudyData.ReportDate.time = reader.reportTime;
  // The signature shows the report's date and time, the same pair as the study block.
  ReportSignature.date = reader.reportDate;
  ReportSignature.time = reader.reportTime;
  ReportSignature.signer = reader.observerName;
  StudyData.Completion.complete = reader.complete;
  return true;
}

std::string StyleFontName(const ReportStyle& style) { return GetToken(1, ",", style.fontFamily); }

int32_t StyleFontSize(const ReportStyle& style) {
  const std::string& text = style.fontSize;
  const size_t px = text.find("px");
  const std::string number = px == std::string::npos ? text : text.substr(0, px);
  int32_t size = 0;
  const char* first = number.data();
  const char* last = first + number.size();
  // from_chars does not accept a leading plus sign, so it is skipped by hand.
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, size);
  // The whole text must be a number that fits: "14px" gives 14, while "12pt" stops at the "p" and
  // gives the default. Zero and negative sizes pass; PDFDoc::SetFont raises them to 1.
  if (first == last || error != std::errc() || end != last) return 14;
  return size;
}

}  // namespace vrk
