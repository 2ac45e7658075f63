// The blocks of the PDF report: header and footer images, the patient and study
// blocks, the signature.
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "reports/pdf_doc.h"
#include "reports/signature_image.h"
#include "reports/text_lines.h"

namespace vrk {

namespace {

// Counted in bytes. Longer names are measured against kNameWidth points and may take two lines.
constexpr size_t kNameOnOneLine = 30;
constexpr float kNameWidth = 230;

// A character that is no digit makes the whole number 0, which AgeInYears then rejects as a year,
// month or day. Callers pass at most four characters, so the value cannot overflow.
int32_t Number(const std::string& text) {
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// With 15000 days since birth the quotient is 41.07 and the age 41. Truncation goes towards zero:
// a birth date 100 days ahead still gives 0, one 400 days ahead gives -1.
int32_t AgeInYears(const std::string& birthDate, std::time_t now) {
  if (birthDate.size() != 8) return -1;
  const int32_t year = Number(birthDate.substr(0, 4));
  const int32_t month = Number(birthDate.substr(4, 2));
  const int32_t day = Number(birthDate.substr(6, 2));
  using namespace std::chrono;
  // The calendar check has to come before mktime, which would quietly turn 31 February into a day
  // in March.
  const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (year <= 1900 || !date.ok()) return -1;
  std::tm birth{};
  birth.tm_year = year - 1900;
  birth.tm_mon = month - 1;
  birth.tm_mday = day;
  // Lets mktime work out whether summer time held on that date.
  birth.tm_isdst = -1;
  const std::time_t born = std::mktime(&birth);
  const double days = std::difftime(now, born) / 86400.0;
  return static_cast<int32_t>(std::trunc(days / 365.25));
}

// The box spans the page width and a tenth of its height: for y = 5 it runs from 5 to 89. A
// missing image costs only a warning and the report goes on without it.
void PDFDoc::Header(const HeaderBlock& header, const StyleList&, int32_t y) {
  if (!platform::FileExists(header.image)) {
    WriteLog("WARNING, PDFDoc::Header, Image does not exist: " + header.image);
    return;
  }
  DrawImage(header.image, 0, static_cast<float>(y), static_cast<float>(pageWidth),
            static_cast<float>(y + pageHeight / 10));
}

// The box reaches from y to the page's bottom edge; with y at BottomLimit, 798, it is 43 points
// high.
void PDFDoc::Footer(const FooterBlock& footer, const StyleList&, int32_t y) {
  if (!platform::FileExists(footer.image)) {
    WriteLog("WARNING, PDFDoc::Footer, Image does not exist: " + footer.image);
    return;
  }
  DrawImage(footer.image, 0, static_cast<float>(y), static_cast<float>(pageWidth),
            static_cast<float>(pageHeight));
}

void PDFDoc::Patient(const PatientBlock& patient, const StyleList& styles, int32_t y0) {
  SetFont(styles, patient.cssClass);
  const int32_t x = pageWidth / 10;
  // Line height is 1.3 times the font size in whole points, so SetFont must run first: size 12
  // gives 156 / 10 = 15.
  const int32_t step = fontSize * 13 / 10;
  int32_t y = y0 + step;
  // Here and below, an empty label drops the line together with its space.
  if (!patient.PatientName.label.empty()) {
    y += step;
    const std::string& name = patient.PatientName.value;
    if (name.size() <= kNameOnOneLine) {
      TextAt(x, y, patient.PatientName.label + " " + name);
    } else {
      // Only the name is measured, without its label. With word wrap the result ends at a word
      // boundary; it is 0 when the first word alone is too wide, and then the whole name goes to
      // the second line.
      const HPDF_UINT fit = HPDF_Page_MeasureText(page, name.c_str(), kNameWidth, HPDF_TRUE, nullptr);
      Recover("MeasureText");
      const size_t first = std::min<size_t>(fit, name.size());
      TextAt(x, y, patient.PatientName.label + " " + name.substr(0, first));
      y += step;
      TextAt(x, y, "     " + name.substr(first));
    }
  }
  if (!patient.PatientID.label.empty()) {
    y += step;
    TextAt(x, y, patient.PatientID.label + " " + patient.PatientID.value);
  }
  if (!patient.PatientBD.label.empty()) {
    y += step;
    const std::string& birth = patient.PatientBD.value;
    if (birth.size() == 8) {
      const int32_t age = AgeInYears(birth, std::time(nullptr));
      // A negative age draws nothing, but y has already moved, so the line stays blank.
      if (age >= 0) {
        TextAt(x, y, patient.PatientBD.label + " " + DisplayDate(birth) + ", " + std::to_string(age) + "Y");
      } else {
        WriteLog("ERROR, PDFDoc::Patient, PatientBD has wrong format: " + birth);
      }
    } else {
      TextAt(x, y, patient.PatientBD.label + " " + DisplayDate(birth));
    }
  }
  if (!patient.PatientSex.label.empty())
    TextAt(x, y + step, patient.PatientSex.label + " " + patient.PatientSex.value);
}

void PDFDoc::Study(const StudyBlock& study, const StyleList& styles, int32_t y0) {
  SetFont(styles, study.cssClass);
  // The right-hand column: 59 + 297 = 356 on a 595 point page, beside the patient block at 59.
  const int32_t x = pageWidth / 10 + pageWidth / 2;
  const int32_t step = fontSize * 13 / 10;
  int32_t y = y0;
  // Holds y by reference, so the lines that have a label close up. The first one drawn stands at
  // y0 + step, one step above the first patient line when both fonts have the same size.
  const auto line = [&](const std::string& label, const std::string& text) {
    if (label.empty()) return;
    y += step;
    TextAt(x, y, label + text);
  };
  line(study.AccessionNumber.label, " " + study.AccessionNumber.value);
  line(study.ReportDate.label,
       " " + DisplayDate(study.ReportDate.date) + " " + DisplayTime(study.ReportDate.time));
  line(study.Completion.label, study.Completion.complete ? " Complete" : " Partial");
  line(study.StudyDate.label, " " + DisplayDate(study.StudyDate.value));
  // Cut to 20 bytes to keep the line within the narrow column.
  line(study.StudyDescription.label, " " + study.StudyDescription.value.substr(0, 20));
  line(study.ReferringPhysician.label, " " + study.ReferringPhysician.value);
}

int32_t PDFDoc::Signature(const StudyBlock& study, const SignatureBlock& signature,
                          const StyleList& styles, int32_t y0) {
  SetFont(styles, signature.cssClass);
  const bool complete = study.Completion.complete;
  WriteLog("INFO, PDFDoc::Signature, UserName: " + signature.imageName +
           (complete ? ", CFlag: True" : ", CFlag: False"));
  const int32_t x = pageWidth * 6 / 10;
  // A partial report never carries the signature image, even when a name is set.
  if (!signature.imageName.empty() && complete) {
    const std::string image = SignatureImagePath(signature.imageName);
    if (!image.empty()) {
      // The box runs from 60 to 80 percent of the page width, 357 to 476, and is six text lines
      // high.
      DrawImage(image, static_cast<float>(x), static_cast<float>(y0),
                static_cast<float>(pageWidth * 8 / 10), static_cast<float>(y0 + 6 * fontSize));
    }
  }
  // The pieces are views into signature.signer; each is copied to a string before drawing because
  // TextAt needs a terminated text.
  const std::vector<std::string_view> lines = SplitLines(signature.signer);
  for (size_t i = 0; i < lines.size(); ++i)
    TextAt(x, y0 + (static_cast<int32_t>(i) + 6) * fontSize, std::string(lines[i]));
  const auto k = static_cast<int32_t>(lines.size());
  // The six lines for the image are kept free even when none is drawn, and one blank line
  // separates signer and date. For one signer line, size 12 and y0 = 600, the signer stands at
  // 672, the date at 696, and 708 is returned.
  TextAt(x, y0 + (k + 7) * fontSize, DisplayDate(signature.date) + " " + DisplayTime(signature.time));
  return y0 + (k + 8) * fontSize;
}

}  // namespace vrk
