#pragma once
// The PDF report: a filled report model rendered on A4 pages (595 x 841 points) with
// libHaru: a header image, the patient and study blocks side by side, the report text
// flowing over as many pages as it needs, the signature and a footer image. Positions
// are points from the page's top-left corner, y growing downwards; libHaru's own
// origin is the bottom-left corner, so every y goes to it as page height - y. Texts
// are the model's 8-bit texts, which libHaru's WinAnsiEncoding takes as they are.
//
// A failing libHaru call (a font name that is no base font, an image it cannot read)
// would leave the document refusing every later call: each failure is reset at once,
// and a font that cannot be had falls back to Helvetica.
#include <hpdf.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "reports/report_template.h"

namespace vrk {

class PDFDoc {
 public:
  HPDF_Doc document = nullptr;  // made and freed inside Create
  HPDF_Page page = nullptr;     // the page being drawn on
  HPDF_Font font = nullptr;     // the font of the last selection
  int32_t pageWidth = 595;
  int32_t pageHeight = 841;     // A4's 841.89 points, cut to whole points
  int32_t fontSize = 0;         // 0 until the first font selection

  PDFDoc() = default;
  PDFDoc(const PDFDoc&) = delete;
  PDFDoc& operator=(const PDFDoc&) = delete;

  // Renders the report into `stream` (replacing what it held). True when the stream
  // holds a whole document; false, with the stream empty, when libHaru gave no
  // document or the document could not be saved.
  bool Create(const ReportTemplate& model, std::vector<uint8_t>& stream);

  void SetFont(const StyleList& styles, const std::string& cssClass);
  void TextAt(int32_t x, int32_t y, const std::string& text);
  // Draws a JPEG file fitted into the box, proportions kept; 0 for x2 or y2 takes the
  // image's own width or height.
  bool DrawImage(const std::string& file, float x1, float y1, float x2, float y2);
  void Header(const HeaderBlock& header, const StyleList& styles, int32_t y);
  void Footer(const FooterBlock& footer, const StyleList& styles, int32_t y);
  void Patient(const PatientBlock& patient, const StyleList& styles, int32_t y0);
  void Study(const StudyBlock& study, const StyleList& styles, int32_t y0);
  // Returns the y below the block.
  int32_t Signature(const StudyBlock& study, const SignatureBlock& signature, const StyleList& styles,
                    int32_t y0);
  bool SaveToStream(std::vector<uint8_t>& stream);

  // The bottom limit of the report text, above the footer.
  int32_t BottomLimit() const { return pageHeight * 9 / 10 + pageHeight / 20; }

 private:
  void NewPage();
  void PageBreak(const ReportTemplate& model);
  int64_t FlowText(const ReportTemplate& model);
  size_t MeasureLine(const std::string& text, size_t from, float width, bool wordWrap);
  void Recover(const char* where);
  bool errorLogged_ = false;
};

// The age in whole years of a patient born on `birthDate` ("yyyymmdd"), at `now`:
// the days between the birth date's midnight and now (local clock) divided by 365.25,
// truncated. -1 when the date has not 8 characters, its year is not above 1900 or it
// is no calendar date.
int32_t AgeInYears(const std::string& birthDate, std::time_t now);

}  // namespace vrk
