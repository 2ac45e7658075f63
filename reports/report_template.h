#pragma once
// The report model that a rendered report is made from: six blocks (header, patient,
// study, report text, signature, footer), each with its labels and values, a style
// class and a present flag, and the style rules of the report template file.
// Construction sets the defaults; Load reads the template (labels, which blocks exist,
// their classes, the style rules); ReadSR fills the values from a structured report.
// Callers may set any field directly before handing the model to BmpDoc::Create or
// PDFDoc::Create. Every text is 8-bit (text_encoding.h); dates and times are DICOM
// texts ("yyyymmdd", "hhnnss"), formatted only when drawn.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

// One style rule of the template: a selector and six declarations, with the values a
// rule has before its line is parsed.
struct ReportStyle {
  std::string selector;
  std::string fontFamily = "Times-Roman";
  std::string fontSize = "12";
  std::string fontWeight;
  std::string color = "0x000";
  std::string backgroundColor = "0xfff";
  std::string textAlign = "left";
};

using StyleList = std::vector<std::unique_ptr<ReportStyle>>;

// The style of a block: the first rule in list order whose selector contains the
// block's class (case-sensitive); none for an empty class.
const ReportStyle* FindReportStyle(const StyleList& styles, const std::string& cssClass);

struct LabelledValue {
  std::string label;
  std::string value;
};

struct HeaderBlock {
  std::string image;  // full path of a JPEG or BMP file; set by the caller
  std::string cssClass;
  bool present = false;
};

struct PatientBlock {
  LabelledValue PatientID{"Patient ID: ", ""};
  LabelledValue PatientName{"Patient Name: ", ""};
  LabelledValue PatientBD{"Patient BD: ", ""};  // a DICOM date
  LabelledValue PatientSex{"Patient Sex: ", ""};
  std::string cssClass;
  bool present = false;
};

struct CompletionLine {
  std::string label;
  bool complete = false;  // the report's completion flag is "COMPLETE"
};

struct ReportDateLine {
  std::string label;
  std::string date;
  std::string time;
};

struct StudyBlock {
  LabelledValue AccessionNumber;
  LabelledValue StudyDate;
  LabelledValue StudyDescription;
  LabelledValue ReferringPhysician;
  CompletionLine Completion;
  ReportDateLine ReportDate;
  std::string cssClass;
  bool present = false;
};

struct TextBlock {
  std::string text;  // "\r\n" line breaks
  std::string cssClass;
  bool present = false;
};

struct SignatureBlock {
  // The name of a signature image templates/<name>/<name>.jpg. Nothing in the system
  // sets it; the renderers draw the image only when a caller has.
  std::string imageName;
  std::string signer;
  std::string date;
  std::string time;
  std::string cssClass;
  bool present = false;
};

struct FooterBlock {
  std::string image;
  std::string cssClass;
  bool present = false;
};

// A template file is refused beyond these bounds, before its elements are read: a
// report page needs a few kilobytes and a few levels, and a tree without bounds could
// exhaust the memory or the stack of the loader thread that reads it.
inline constexpr size_t kMaxTemplateBytes = 1024 * 1024;
inline constexpr int kMaxTemplateDepth = 256;

class ReportTemplate {
 public:
  ReportTemplate() = default;
  ReportTemplate(const ReportTemplate&) = delete;
  ReportTemplate& operator=(const ReportTemplate&) = delete;

  HeaderBlock ReportHeader;
  PatientBlock PatientData;
  StudyBlock StudyData;
  TextBlock ReportText;
  SignatureBlock ReportSignature;
  FooterBlock ReportFooter;
  StyleList styles;

  // Reads labels, classes, present flags and styles from a template file (an XHTML
  // page; see template_loader.cpp). False, with a log line, when the file is missing,
  // cannot be read or lies beyond the bounds above; what was read before a failure
  // stays.
  bool Load(const std::string& path);

  // Fills the values from a structured report; false, with a warning, when the report
  // gives no text. Labels, classes and present flags stay.
  bool ReadSR(const DcmObj& dataSet);

  // Appends one style rule per non-empty line of a style text.
  void ParseStyle(std::string_view text);
};

// The font family of a rule up to its first ",", untrimmed.
std::string StyleFontName(const ReportStyle& style);
// The font size of a rule: its text up to the first "px" read as a decimal integer;
// 14 when that is not one (a size in points or em, a blank before "px").
int32_t StyleFontSize(const ReportStyle& style);

}  // namespace vrk
