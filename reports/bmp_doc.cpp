/*
 * Lays a report model out on page images, with one Canvas at a time painting on the current page.
 * Create drives the work: StartPage makes the white page with its header and first-page blocks,
 * DrawWrappedText takes as much text as fits, and the remainder goes round the loop to the next
 * page. The signature follows once no text is left, then the footer, and FinishPage hands the
 * image over. SelectStyle sets the canvas font anew for each block, so it has to run before the
 * text is drawn or measured.
 */
#include "reports/bmp_doc.h"

#include <QPainter>
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "display/bitmap_helpers.h"
#include "platform/files.h"
#include "reports/signature_image.h"
#include "reports/wrapped_text.h"

namespace vrk {

namespace {

constexpr int kTextMargin = 10;

void AddLine(std::vector<std::string>& lines, const std::string& label, const std::string& text) {
  if (!label.empty()) lines.push_back(label + text);
}

// The result includes the dot: "/a/b.jpg" gives ".JPG". A dot in a directory name does not count,
// so "/a.b/file" gives an empty text.
std::string UpperExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::vector<std::string> PatientLines(const PatientBlock& p) {
  std::vector<std::string> lines;
  AddLine(lines, p.PatientName.label, " " + p.PatientName.value);
  AddLine(lines, p.PatientID.label, " " + p.PatientID.value);
  AddLine(lines, p.PatientBD.label, " " + DisplayDate(p.PatientBD.value));
  AddLine(lines, p.PatientSex.label, " " + p.PatientSex.value);
  return lines;
}

std::vector<std::string> StudyLines(const StudyBlock& s) {
  std::vector<std::string> lines;
  AddLine(lines, s.AccessionNumber.label, " " + s.AccessionNumber.value);
  AddLine(lines, s.ReportDate.label, " " + DisplayDate(s.ReportDate.date) + " " + DisplayTime(s.ReportDate.time));
  AddLine(lines, s.Completion.label, s.Completion.complete ? " Complete" : " Partial");
  AddLine(lines, s.StudyDate.label, " " + DisplayDate(s.StudyDate.value));
  AddLine(lines, s.StudyDescription.label, " " + s.StudyDescription.value);
  AddLine(lines, s.ReferringPhysician.label, " " + s.ReferringPhysician.value);
  return lines;
}

// At 850 x 1100 the first page's box runs from y 330 to 1044, below the patient and study blocks;
// later pages start at 110. Across it spans 42 to 807. QRect takes both corners as inside, hence
// the -1, which ends the box just above the footer at 1045.
QRect BmpDoc::TextBox(bool firstPage) const {
  const int top = firstPage ? height * 3 / 10 : height / 10;
  const int left = width / 20;
  return QRect(QPoint(left, top), QPoint(width - width / 20 - 1, height * 9 / 10 + height / 20 - 1));
}

// The canvas keeps its font and colours between blocks, so the defaults are set before the lookup;
// a class without a style then does not inherit the look of the block drawn before it.
void BmpDoc::SelectStyle(const StyleList& styles, const std::string& cssClass) {
  Canvas& canvas = *canvas_;
  canvas.SetFontName(ScreenFontOf("Times New Roman").family);
  canvas.SetFontSize(14);
  canvas.SetFontColour(Qt::black);
  canvas.SetFontBold(false);
  canvas.SetFontItalic(false);
  canvas.SetBrushColour(Qt::white);
  const ReportStyle* style = FindReportStyle(styles, cssClass);
  if (style == nullptr) return;
  const ScreenFont font = ScreenFontOf(StyleFontName(*style));
  canvas.SetFontName(font.family);
  canvas.SetFontSize(StyleFontSize(*style));
  canvas.SetFontColour(ReportColour(style->color, Qt::black));
  canvas.SetBrushColour(ReportColour(style->backgroundColor, Qt::white));
  // Bold can come from the style's weight or from a face in the font name, such as
  // "Helvetica-Bold".
  canvas.SetFontBold(style->fontWeight == "bold" || font.bold);
  canvas.SetFontItalic(font.italic);
}

ScreenFont ScreenFontOf(const std::string& name) {
  // Fontconfig answers "Times" with Nimbus Roman where ghostscript's URW fonts are
  // installed but "Times New Roman" with Liberation Serif, and knows no PDF face names
  // at all: the families are named here, not left to the machine.
  static constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
      {"times", "Liberation Serif"},      {"times new roman", "Liberation Serif"},
      {"serif", "Liberation Serif"},      {"liberation serif", "Liberation Serif"},
      {"helvetica", "Liberation Sans"},   {"arial", "Liberation Sans"},
      {"sans-serif", "Liberation Sans"},  {"liberation sans", "Liberation Sans"},
      {"courier", "Liberation Mono"},     {"courier new", "Liberation Mono"},
      {"monospace", "Liberation Mono"},   {"liberation mono", "Liberation Mono"}};
  // Only these families are split at a dash. "sans-serif" contains one too and must reach the
  // table whole.
  static constexpr std::string_view kBaseFamilies[] = {"times", "helvetica", "courier"};
  std::string key = Trim(name);
  // Quotes are removed only as a matching pair, and blanks inside them are trimmed again.
  if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front())
    key = Trim(key.substr(1, key.size() - 2));
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A PDF base font: family and face joined by "-".
  bool bold = false, italic = false;
  const size_t dash = key.find('-');
  if (dash != std::string::npos &&
      std::find(std::begin(kBaseFamilies), std::end(kBaseFamilies), key.substr(0, dash)) != std::end(kBaseFamilies)) {
    const std::string face = key.substr(dash + 1);
    // An unknown face returns the whole name as given, instead of dropping the face.
    // "Courier-BoldOblique" passes, sets both flags and leaves "courier" as the key for the table.
    if (face != "roman" && face != "bold" && face != "italic" && face != "bolditalic" && face != "oblique" &&
        face != "boldoblique")
      return {name, false, false};
    bold = face.starts_with("bold");
    italic = face.ends_with("italic") || face.ends_with("oblique");
    key.resize(dash);
  }
  for (const auto& [known, family] : kFamilies)
    if (key == known) return {std::string(family), bold, italic};
  return {name, false, false};
}

// JPEG and BMP files only, fitted into the box by the integer ratio of the image's width
// to its height; a missing or unreadable file draws nothing.
void BmpDoc::DrawImage(const std::string& path, int x0, int y0, int x1, int y1) {
  // The comparison ignores case, but ".jpeg" is not among the accepted extensions.
  const std::string extension = UpperExtension(path);
  if ((extension != ".JPG" && extension != ".BMP") || !platform::FileExists(path)) return;
  QImage image;
  if (!image.load(QString::fromStdString(path), extension == ".JPG" ? "JPG" : "BMP") || image.width() <= 0 ||
      image.height() <= 0) {
    WriteLog("ERROR, BmpDoc::DrawImage, cannot read " + path);
    return;
  }
  const int boxWidth = x1 - x0;
  const int boxHeight = y1 - y0;
  if (boxWidth <= 0 || boxHeight <= 0) return;
  const int ratio = image.width() / image.height();
  int left, top, w, h;
  // A box wider in proportion than the picture is filled in height and centred across. A 600 x 200
  // picture in the 850 x 110 header box has ratio 3 against 7.7, so it becomes 330 x 110 at left
  // 260.
  if (static_cast<double>(boxWidth) / boxHeight > ratio) {
    h = boxHeight;
    w = static_cast<int>(int64_t{h} * image.width() / image.height());
    left = (boxWidth - w) / 2 + x0;
    top = y0;
  } else {
    // Otherwise the width is filled and the picture is centred vertically: 800 x 100 in a
    // signature box of 255 x 40 becomes 255 x 31.
    w = boxWidth;
    h = static_cast<int>(int64_t{w} * image.height() / image.width());
    left = x0;
    top = static_cast<int>((boxHeight - h) / 2.0 + y0);
  }
  canvas_->Painter().drawImage(QRect(left, top, w, h), image);
}

void BmpDoc::DrawBlock(const std::vector<std::string>& lines, int x, const StyleList& styles,
                       const std::string& cssClass) {
  SelectStyle(styles, cssClass);
  Canvas& canvas = *canvas_;
  // This overrides the background colour that SelectStyle may have taken from the style.
  canvas.SetBrushColour(Qt::white);
  canvas.SetBrushClear();  // text on a transparent background
  // Lines are 1.3 text heights apart, measured in the font just selected. As y grows before each
  // line, a text height of 20 puts the first line at 110 + 26 = 136.
  const int lineHeight = canvas.TextHeight("TEST") * 13 / 10;
  int y = height / 10;
  for (const std::string& line : lines) {
    y += lineHeight;
    canvas.TextOut(x, y, line);
  }
}

void BmpDoc::DrawSignature(const ReportTemplate& model, int top) {
  const SignatureBlock& signature = model.ReportSignature;
  SelectStyle(model.styles, signature.cssClass);
  // The signature picture is for complete studies only; the signer and the date are drawn in
  // either case.
  if (!signature.imageName.empty() && model.StudyData.Completion.complete) {
    const std::string image = SignatureImagePath(signature.imageName);
    if (!image.empty()) DrawImage(image, width * 5 / 10, top, width * 8 / 10, top + 40);
  }
  const int x = width * 6 / 10;
  // The offsets leave the 40 pixels below top to the picture, whether or not one was drawn.
  canvas_->TextOut(x, top + 55, signature.signer);
  canvas_->TextOut(x, top + 80, DisplayDate(signature.date) + " " + DisplayTime(signature.time));
}

void BmpDoc::StartPage(const ReportTemplate& model, bool first) {
  // The page must exist before the canvas that paints on it, and the canvas before DrawImage and
  // DrawBlock, which draw through it.
  CreateRGBBitmap(page, width, height, Qt::white);
  canvas_ = std::make_unique<Canvas>(page);  // the page is drawn by this canvas alone
  if (model.ReportHeader.present) DrawImage(model.ReportHeader.image, 0, 0, width, height / 10);
  // Continuation pages carry only the header image, which is why TextBox lets their text begin
  // higher.
  if (!first) return;
  if (model.PatientData.present)
    DrawBlock(PatientLines(model.PatientData), width / 10, model.styles, model.PatientData.cssClass);
  if (model.StudyData.present)
    DrawBlock(StudyLines(model.StudyData), width / 20 + width / 2, model.styles, model.StudyData.cssClass);
}

void BmpDoc::FinishPage(std::vector<QImage>& pages) {
  // Painting has to end before the image is passed on. Clearing page afterwards leaves the list as
  // the holder of the pixels, which QImage shares between copies.
  canvas_.reset();
  pages.push_back(page);
  page = QImage();
}

void BmpDoc::Create(const ReportTemplate& model, std::vector<QImage>& pages) {
  width = 850;
  height = 1100;
  std::string rest = model.ReportText.text;
  // The page is begun before the text is looked at; with an empty text the loop is skipped and the
  // page is discarded at the end.
  StartPage(model, true);
  while (!rest.empty()) {
    const QRect box = TextBox(pages.empty());
    SelectStyle(model.styles, model.ReportText.cssClass);
    // The report text is drawn on white whatever background its style names.
    canvas_->SetBrushColour(Qt::white);
    const WrappedText drawn = DrawWrappedText(*canvas_, box, rest, kTextMargin);
    if (drawn.taken == 0) {
      // Not even one line fits the text area: more pages would take no more.
      WriteLog("WARNING, BmpDoc::Create, the report text does not fit a page; its rest is not drawn");
      // This ends the loop after the current page, which still gets its signature and footer.
      rest.clear();
    } else {
      // Trimming keeps blanks at the break from opening the next page, and a remainder of nothing
      // but blanks ends the report without an extra page. The rest shrinks on each turn because
      // taken is above 0 here, so the loop ends.
      rest = Trim(std::string_view(rest).substr(drawn.taken));
    }
    // With a first-page text 200 pixels high, the signature starts at 330 + 200 + 30 = 560 and the
    // signer's name is at 615.
    if (rest.empty() && model.ReportSignature.present) DrawSignature(model, box.top() + drawn.height + 30);
    if (model.ReportFooter.present)
      DrawImage(model.ReportFooter.image, 0, height * 9 / 10 + height / 20, width, height);
    FinishPage(pages);
    if (!rest.empty()) StartPage(model, false);
  }
  canvas_.reset();
  page = QImage();
}

QColor ReportColour(const std::string& text, const QColor& fallback) {
  std::string part = GetToken(2, "#", text);
  if (part.empty()) return fallback;
  const auto hex = [](const std::string& digits, bool& ok) {
    int value = 0;
    for (char c : digits) {
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                     : -1;
      // A bad digit counts as 0 and clears the flag, which is looked at once all three channels
      // are read.
      if (digit < 0) ok = false;
      value = value * 16 + (digit < 0 ? 0 : digit);
    }
    return value;
  };
  // "F80" becomes "FF8800", that is red 255, green 136, blue 0.
  if (part.size() == 3) part = {part[0], part[0], part[1], part[1], part[2], part[2]};
  bool ok = true;
  // Six characters are always read as hex, even if all are decimal digits, and a bad one gives the
  // fallback rather than a decimal reading.
  if (part.size() == 6) {
    const int red = hex(part.substr(0, 2), ok), green = hex(part.substr(2, 2), ok), blue = hex(part.substr(4, 2), ok);
    return ok ? QColor(red, green, blue) : fallback;
  }
  int64_t value = 0;
  for (char c : part) {
    // The limit is tested before each multiplication, so value stays far below the int64_t range
    // however many digits follow.
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 0xFFFFFFFF) return fallback;
    value = value * 10 + (c - '0');
  }
  // The lowest byte is red: "16711680" is 0xFF0000 and gives pure blue.
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace vrk
