/*
 * Renders a filled report model into PDF bytes with libHaru. Create owns the document for one run
 * and draws the blocks from top to bottom; FlowText carries the report text over the pages,
 * calling PageBreak when one is full, and SaveToStream copies the result out. The drawing methods
 * share page, font and fontSize, so they depend on the last NewPage and SetFont. A new page needs
 * its font selected before text is drawn on it, and the layout steps follow fontSize. Recover
 * clears libHaru's error state after drawing steps so that later ones still work.
 */
#include "reports/pdf_doc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/log_writer.h"
#include "platform/files.h"

namespace vrk {

namespace {

constexpr const char* kEncoding = "WinAnsiEncoding";
constexpr int32_t kReportTextX = 100;
// Measuring all the remaining text for each line would make the cost grow with the square of the
// text length; a short piece usually holds a full line.
constexpr size_t kFirstMeasure = 1024;

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// Lets the unique_ptr in Create free the document on every way out, early returns and exceptions
// included.
struct DocumentFree {
  void operator()(HPDF_Doc document) const { HPDF_Free(document); }
};

}  // namespace

// Logs only the first error of a document, since one bad setting can fail on every line, but
// resets each one.
void PDFDoc::Recover(const char* where) {
  const HPDF_STATUS status = HPDF_GetError(document);
  if (status == HPDF_OK) return;
  if (!errorLogged_) {
    WriteLog(std::string("WARNING, PDFDoc::") + where + ", libHaru error " + Hex8(status));
    errorLogged_ = true;
  }
  HPDF_ResetError(document);
}

// From here on drawing goes to the new page; whatever still belongs on the old one must be drawn
// before.
void PDFDoc::NewPage() {
  page = HPDF_AddPage(document);
  HPDF_Page_SetWidth(page, static_cast<HPDF_REAL>(pageWidth));
  HPDF_Page_SetHeight(page, static_cast<HPDF_REAL>(pageHeight));
  Recover("AddPage");
}

void PDFDoc::SetFont(const StyleList& styles, const std::string& cssClass) {
  std::string name = "Helvetica";
  int32_t size = 12;
  bool bold = false;
  if (const ReportStyle* style = FindReportStyle(styles, cssClass)) {
    name = StyleFontName(*style);
    size = StyleFontSize(*style);
    bold = style->fontWeight == "bold";
  }
  // Gives the base font names "Helvetica-Bold" or "Courier-Bold" from their plain families.
  if (bold) name += "-Bold";
  // libHaru draws sizes from 1 to 600 points; the layout follows the size drawn.
  size = std::clamp<int32_t>(size, 1, HPDF_MAX_FONTSIZE);
  font = HPDF_GetFont(document, name.c_str(), kEncoding);
  if (font == nullptr) {
    const char* fallback = bold ? "Helvetica-Bold" : "Helvetica";
    WriteLog("WARNING, PDFDoc::SetFont, no base font " + name + ", " + fallback + " used");
    // The failed lookup has left an error in the document; without the reset the fallback lookup
    // would be refused too.
    HPDF_ResetError(document);
    font = HPDF_GetFont(document, fallback, kEncoding);
  }
  // Keeps the clamped size, because the blocks compute their line positions from it.
  fontSize = size;
  HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
  Recover("SetFont");
}

// y is the distance of the baseline from the top: 100 becomes 741 on an 841 point page. The text
// ends at its first NUL byte.
void PDFDoc::TextAt(int32_t x, int32_t y, const std::string& text) {
  HPDF_Page_BeginText(page);
  HPDF_Page_MoveTextPos(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(pageHeight - y));
  HPDF_Page_ShowText(page, text.c_str());
  HPDF_Page_EndText(page);
  Recover("TextAt");
}

bool PDFDoc::DrawImage(const std::string& file, float x1, float y1, float x2, float y2) {
  if (!platform::FileExists(file)) {
    WriteLog("ERROR, PDFDoc::DrawImage, " + file + " does not exist");
    return false;
  }
  const HPDF_Image image = HPDF_LoadJpegImageFromFile(document, file.c_str());
  if (image == nullptr) {
    WriteLog("ERROR, PDFDoc::DrawImage, " + file + ", " + Hex8(HPDF_GetError(document)));
    HPDF_ResetError(document);
    return false;
  }
  const float iw = static_cast<float>(HPDF_Image_GetWidth(image));
  const float ih = static_cast<float>(HPDF_Image_GetHeight(image));
  // Both sizes are divisors further down, so a zero must not get past here.
  if (!(iw > 0 && ih > 0)) {
    WriteLog("ERROR, PDFDoc::DrawImage, " + file + ", the image has no size");
    return false;
  }
  if (x2 == 0) x2 = x1 + iw;
  if (y2 == 0) y2 = y1 + ih;
  float w, h, x, bottom;
  // An image narrower in proportion than the box fills its height and is centred across; the
  // others fill its width and are centred down. In the header box, 595 by 84 from y = 5, a 300 x
  // 100 image becomes 252 x 84 at x = 171, while a 2000 x 100 one becomes 595 x 29 with its bottom
  // at 61.
  if (iw / ih < (x2 - x1) / (y2 - y1)) {
    h = std::trunc(y2 - y1);
    w = std::trunc(h * iw / ih);
    x = std::trunc(x1 + ((x2 - x1) - w) / 2);
    bottom = std::trunc(y2);
  } else {
    w = std::trunc(x2 - x1);
    h = std::trunc(w * ih / iw);
    x = std::trunc(x1);
    bottom = std::trunc((y2 + y1 + h) / 2);
  }
  // libHaru places an image by its lower left corner, hence the bottom edge and not the top is
  // converted.
  HPDF_Page_DrawImage(page, image, x, static_cast<float>(pageHeight) - bottom, w, h);
  Recover("DrawImage");
  return true;
}

// The number of bytes of the text from `from` that fit the width, measured by libHaru
// on a bounded piece of the text (it measures up to the end of the text it is given).
size_t PDFDoc::MeasureLine(const std::string& text, size_t from, float width, bool wordWrap) {
  // Needs from to be no greater than the text's size, or the subtraction wraps; FlowText's loop
  // condition sees to it.
  const size_t remaining = text.size() - from;
  for (size_t piece = std::min(remaining, kFirstMeasure);; piece = std::min(remaining, piece * 2)) {
    piece = std::min<size_t>(piece, HPDF_LIMIT_MAX_STRING_LEN);
    const std::string part = text.substr(from, piece);
    const HPDF_UINT fit = HPDF_Page_MeasureText(page, part.c_str(), width, wordWrap ? HPDF_TRUE : HPDF_FALSE, nullptr);
    Recover("MeasureText");
    // A fit shorter than the piece is a real line end. If all of it fits, the piece doubles, 1024
    // to 2048 and on, until the text or libHaru's string limit is reached.
    if (fit < part.size() || piece == remaining || piece == HPDF_LIMIT_MAX_STRING_LEN) return fit;
  }
}

// The order matters: the footer goes on the finished page before NewPage replaces it, and the font
// is selected last because the new page has none yet.
void PDFDoc::PageBreak(const ReportTemplate& model) {
  if (model.ReportFooter.present) Footer(model.ReportFooter, model.styles, BottomLimit());
  NewPage();
  if (model.ReportHeader.present) Header(model.ReportHeader, model.styles, 5);
  SetFont(model.styles, model.ReportText.cssClass);
}

// The report text, line by line; the y of the next line.
int64_t PDFDoc::FlowText(const ReportTemplate& model) {
  const std::string& text = model.ReportText.text;
  // Text starts at x = 100, so 445 points of width leave a right margin of 50.
  const float width = static_cast<float>(pageWidth - 150);
  SetFont(model.styles, model.ReportText.cssClass);
  // Starts below the patient and study blocks: 168 + 42 + 48 = 258 for size 12.
  int64_t y = pageHeight / 5 + pageHeight / 20 + 4 * fontSize;
  for (size_t at = 0; at < text.size();) {
    HPDF_Page_BeginText(page);
    HPDF_Page_MoveTextPos(page, kReportTextX, static_cast<HPDF_REAL>(pageHeight - y));
    size_t taken = MeasureLine(text, at, width, true);
    // A word wider than the line is broken at the width; a character wider than the
    // line stands alone. Every line takes at least one character.
    if (taken == 0) taken = MeasureLine(text, at, width, false);
    if (taken == 0) taken = 1;
    const std::string line = text.substr(at, taken);
    at += taken;
    HPDF_Page_ShowText(page, line.c_str());
    y += fontSize;
    HPDF_Page_EndText(page);
    Recover("ShowText");
    // With size 12 the page is full once y passes 798 - 12 = 786; the text then goes on at 84 + 5
    // + 12 = 101.
    if (y > BottomLimit() - fontSize) {
      PageBreak(model);
      y = pageHeight / 10 + 5 + fontSize;
    }
  }
  // Room for the signature.
  if (y > BottomLimit() - 6 * fontSize) {
    // For size 12 this happens when y is beyond 798 - 72 = 726, so at least six lines stay free
    // above the footer.
    PageBreak(model);
    y = pageHeight / 10 + 5 + fontSize;
  }
  return y;
}

bool PDFDoc::Create(const ReportTemplate& model, std::vector<uint8_t>& stream) {
  stream.clear();
  std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocumentFree> owner(HPDF_New(nullptr, nullptr));
  document = owner.get();
  pageWidth = 595;
  pageHeight = 841;
  fontSize = 0;
  errorLogged_ = false;
  if (document == nullptr) {
    WriteLog("ERROR, PDFDoc::Create, HPDF_New is NULL");
    return false;
  }
  HPDF_SetCompressionMode(document, HPDF_COMP_ALL);
  HPDF_ResetError(document);  // a library built without compression writes plain streams
  NewPage();
  if (model.ReportHeader.present) Header(model.ReportHeader, model.styles, 5);
  // No font has been selected yet, so fontSize is still 0 and y0 is 89. Both blocks get the same
  // y0 and stand side by side.
  const int32_t y0 = pageHeight / 10 + fontSize + 5;
  if (model.PatientData.present) Patient(model.PatientData, model.styles, y0);
  if (model.StudyData.present) Study(model.StudyData, model.styles, y0);
  const int64_t y = FlowText(model);
  // fontSize is the report text's here, which leaves one blank line of that size above the
  // signature.
  if (model.ReportSignature.present)
    Signature(model.StudyData, model.ReportSignature, model.styles, static_cast<int32_t>(y + fontSize));
  // Only the last page gets its footer here; PageBreak drew those of the pages before it.
  if (model.ReportFooter.present) Footer(model.ReportFooter, model.styles, BottomLimit());
  const bool saved = SaveToStream(stream);
  // The owner frees the document on return, so the members that point into it are cleared first.
  document = nullptr;
  page = nullptr;
  font = nullptr;
  return saved;
}

bool PDFDoc::SaveToStream(std::vector<uint8_t>& stream) {
  HPDF_SaveToStream(document);
  const HPDF_UINT32 size = HPDF_GetStreamSize(document);
  // Rewinds the stream that was just written, so that reading starts at its first byte.
  HPDF_ResetStream(document);
  if (size == 0) return false;
  std::vector<uint8_t> buffer(size);
  // Goes in as the buffer's capacity and comes back as the number of bytes read.
  HPDF_UINT32 read = size;
  const HPDF_STATUS status = HPDF_ReadFromStream(document, buffer.data(), &read);
  if (read == 0) {
    WriteLog("ERROR, SaveToStream, status=" + std::to_string(status));
    return false;
  }
  buffer.resize(read);
  // Assigned only after a successful read; on failure the stream stays as Create emptied it.
  stream = std::move(buffer);
  return true;
}

}  // namespace vrk
