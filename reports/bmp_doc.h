#pragma once
// The report as bitmap pages: a filled report model drawn onto white 24-bit pages of
// 850 x 1100 pixels, the counterpart of the PDF report for the viewer (structured
// reports shown as images) and for printing. Same blocks, labels and style rules as the
// PDF, with a geometry of its own: the header image across the top tenth of every page,
// the patient and study blocks on the first, the report text flowing over as many pages
// as it needs, the signature under the text of the last page, the footer image at the
// bottom of every page.
#include <QColor>
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/canvas.h"
#include "reports/report_template.h"

namespace vrk {

class BmpDoc {
 public:
  QImage page;           // the page being drawn; the caller's once handed over
  int32_t width = 850;
  int32_t height = 1100;

  BmpDoc() = default;
  BmpDoc(const BmpDoc&) = delete;
  BmpDoc& operator=(const BmpDoc&) = delete;

  // Draws the model and appends one page a page to `pages`, in page order (none for an
  // empty report text). The model is only read. Pages whose text area takes no
  // character (a font taller than the area) end the report.
  void Create(const ReportTemplate& model, std::vector<QImage>& pages);

 private:
  void StartPage(const ReportTemplate& model, bool first);
  void FinishPage(std::vector<QImage>& pages);
  void DrawBlock(const std::vector<std::string>& lines, int x, const StyleList& styles, const std::string& cssClass);
  void DrawSignature(const ReportTemplate& model, int top);
  void DrawImage(const std::string& path, int x0, int y0, int x1, int y1);
  void SelectStyle(const StyleList& styles, const std::string& cssClass);
  QRect TextBox(bool firstPage) const;

  std::unique_ptr<Canvas> canvas_;
};

// A colour of a style rule: the part after the first "#" up to a second one, as RRGGBB
// or RGB (each digit doubled); any other part as a decimal Windows colour value
// (0x00BBGGRR); `fallback` when there is no "#" or the part is no such number.
QColor ReportColour(const std::string& text, const QColor& fallback);

// The font a style's family name draws with. The names templates use are drawn in
// explicit families of the fonts the project installs, so that a report looks the same
// on every machine whatever else fontconfig knows: a PDF base font ("Times-Roman",
// "Helvetica-Bold", "Courier-Oblique") in its family and face, a Windows family ("Times
// New Roman", "Arial", "Courier New") or a generic one ("serif") in its counterpart,
// each Liberation Serif, Sans or Mono; names are matched without regard to case,
// blanks or quotes around them. Any other name is drawn as given.
struct ScreenFont {
  std::string family;
  bool bold = false;
  bool italic = false;
};
ScreenFont ScreenFontOf(const std::string& name);

// The patient and study lines that a block draws, in drawing order: label + " " + value
// for each line whose label is not empty (dates and times as displayed).
std::vector<std::string> PatientLines(const PatientBlock& patient);
std::vector<std::string> StudyLines(const StudyBlock& study);

}  // namespace vrk
