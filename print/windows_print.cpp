/*
 * Turns a film into one page image and stretches that image over the printable area of a Qt
 * printer. WindowsPrint sets up the printer, composes the film through its print table and adds
 * the header, while WindowsCalibration fills a 3 x 3 film with variants of the first box; both
 * size the page with PageBitmapSize and end in DrawPage. Orientation and paper have to be set
 * before the printable area is read, because the area follows from them.
 */
#include "print/windows_print.h"

#include <QPageSize>
#include <QPainter>
#include <QPrinterInfo>
#include <exception>

#include "core/log_writer.h"
#include "display/bitmap_helpers.h"
#include "print/calibration_label.h"
#include "print/page_header.h"
#include "print/print_lut.h"

namespace vrk {

namespace {

constexpr int kPageSide = 1700;

// Sizes are compared by their id, so a paper that the driver lists under another id counts as not
// supported.
bool Supports(const QPrinter& printer, const QPageSize& size) {
  // A PDF file takes every paper; a printer what its driver lists.
  if (printer.outputFormat() == QPrinter::PdfFormat) return true;
  for (const QPageSize& supported : QPrinterInfo(printer).supportedPageSizes())
    if (supported.id() == size.id()) return true;
  return false;
}

// The printable area in device pixels, as the page is drawn on it.
QRect PrintableArea(QPrinter& printer) { return printer.pageLayout().paintRectPixels(printer.resolution()); }

// Draws the page over the printable area and ends the document: 0 when both were done;
// else the drawing's error, or -1.
int DrawPage(QPrinter& printer, const QImage& page, const char* where) {
  // Only the width and height are used below: the painter's origin is already the corner of the
  // printable area unless the printer is in full page mode.
  const QRect area = PrintableArea(printer);
  QPainter painter;
  if (!painter.begin(&printer)) return -1;  // the document did not start
  const int drawn = StretchBitmapToDC(painter, 0, 0, area.width(), area.height(), page);
  if (drawn != 0) WriteLog(std::string("ERROR, ") + where + ", StretchBitmapToDC");
  // The document is ended even after a failed drawing, and the printer's state is read only after
  // that, so errors from finishing the job are seen too. A drawing error takes precedence over -1
  // in the result.
  if (!painter.end() || printer.printerState() == QPrinter::Error) {
    WriteLog(std::string("ERROR, ") + where + ", EndDoc");
    return drawn != 0 ? drawn : -1;
  }
  // A page whose drawing failed went out blank: that is no print.
  return drawn;
}

}  // namespace

std::string PaperSizeCode(int16_t code) {
  switch (code) {
    case 1: return "LETTER";
    case 3: return "TABLOID";
    case 5: return "LEGAL";
    case 8: return "A3";
    case 9: return "A4";
    case 11: return "A5";
    case 16: return "10X14";
    case 17: return "11X17";
    case 44: return "9X11";
    case 45: return "10X11";
    case 46: return "15X11";
    case 70: return "A6";
    case 90: return "12X11";
    default: return std::to_string(code);
  }
}

// An area of 4800 x 6400 in portrait gives 1700 x 2266 (6400 * 1700 / 4800, rounded down). The
// product is formed in 64 bits because a high resolution could overflow an int. An area without
// pixels gives a default QSize, for which isEmpty() is true.
QSize PageBitmapSize(bool portrait, int areaWidth, int areaHeight) {
  if (areaWidth < 1 || areaHeight < 1) return {};
  if (portrait) return {kPageSide, static_cast<int>(static_cast<int64_t>(areaHeight) * kPageSide / areaWidth)};
  return {static_cast<int>(static_cast<int64_t>(areaWidth) * kPageSide / areaHeight), kPageSide};
}

bool SetPrinter(QPrinter& printer, int16_t orientation, int16_t paperSize, int16_t colourMode, int16_t copies) {
  if (!printer.isValid()) {
    WriteLog("ERROR, SetPrinter, OpenPrinter Failed");
    return false;
  }
  printer.setPageOrientation(orientation == kOrientationLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.setCopyCount(copies);
  WriteLog("INFO, SetPrinter, Setting Paper Size to: " + PaperSizeCode(paperSize));
  // QPageSize::id maps the Windows paper code; a code it does not know becomes Custom, which makes
  // an invalid size, and the printer then keeps its paper.
  const QPageSize size(QPageSize::id(paperSize));
  if (size.isValid() && Supports(printer, size)) printer.setPageSize(size);
  // Any value other than -1 and kColourMode selects grey scale.
  if (colourMode != -1) printer.setColorMode(colourMode == kColourMode ? QPrinter::Color : QPrinter::GrayScale);
  if (LogLevel.load() > 0)
    WriteLog("INFO, After PaperSize: " +
             PaperSizeCode(static_cast<int16_t>(printer.pageLayout().pageSize().windowsId())));
  return true;
}

int FilmBox::WindowsPrint(QPrinter& printer, const std::string& documentName) const {
  const std::string name = printer.printerName().toStdString();
  // Only the exact text "PORTRAIT" gives portrait; an empty or other orientation prints landscape.
  // In the same way, a SizeID other than the two named below falls back to A4.
  const int16_t orientation = Orientation == "PORTRAIT" ? kOrientationPortrait : kOrientationLandscape;
  const int16_t paper = SizeID == "8_5INX11IN" ? kPaperLetter : SizeID == "A3" ? kPaperA3 : kPaperA4;
  if (!printer.isValid()) {
    WriteLog("ERROR, FilmBox::WindowsPrint::CreateDC failed, Printer Name=" + name);
    return 531;
  }
  if (!SetPrinter(printer, orientation, paper, kColourMode, 1)) {
    WriteLog("ERROR, FilmBox::WindowsPrint::SetPrinter failed, Printer Name=" + name);
    return 532;
  }
  // Read after SetPrinter, since a new orientation or paper changes the area.
  const QRect area = PrintableArea(printer);
  if (printer.resolution() <= 0 || area.width() < 1 || area.height() < 1) {
    WriteLog("ERROR, Getting Device Capabilities: " + std::to_string(printer.logicalDpiX()) + ", " +
             std::to_string(printer.logicalDpiY()));
    return 531;
  }
  int result = -1;
  try {
    const QSize size = PageBitmapSize(orientation == kOrientationPortrait, area.width(), area.height());
    QImage page;
    CreateRGBBitmap(page, size.width(), size.height(), Qt::white);
    // The table is attached to a copy, so this const film stays as it was.
    FilmBox printed = WithPrintTable(*this, MakeGammaContrastLUT(Gamma, Contrast));
    printed.Compose(page);
    printer.setDocName(QString::fromStdString(documentName));
    // The header is added after composing, so the film's layout does not depend on it; DrawPage
    // stretches the page at whatever size it then has.
    AddPageHeader(page);
    result = DrawPage(printer, page, "WindowsPrint");
  } catch (const std::exception&) {
    WriteLog("ERROR, Printing to Windows Printer");
    result = -1;
  }
  return result;
}

int WindowsCalibration(const FilmBox& film, QPrinter& printer) {
  // This failure code stands until DrawPage returns 0, so the early return and a caught exception
  // both report it.
  int result = 258;
  try {
    FilmBox calibration = film;
    calibration.FilmRows = calibration.FilmColumns = 3;
    // A deep copy: the labels are drawn into these pixels and must not reach the film's own image.
    QImage working = film.Boxes[0].Bitmap.copy();
    for (int i = 0; i < kCalibrationBoxes; ++i) {
      const float gamma = CalibrationGamma(film.Gamma, i);
      const int32_t contrast = CalibrationContrast(film.Contrast, i);
      DrawCalibrationLabel(working, CalibrationLabel(gamma, contrast));
      ImageBox& box = calibration.Boxes[static_cast<size_t>(i)];
      box.Filled = true;
      // Each box gets its own copy before its table is applied. The working image never passes
      // through a table, so the nine variants do not build on one another.
      box.Bitmap = working.copy();
      ApplyPrintLUT(MakeGammaContrastLUT(gamma, contrast), box.Bitmap);
    }
    printer.setPageOrientation(film.Orientation == "PORTRAIT" ? QPageLayout::Portrait : QPageLayout::Landscape);
    const QRect area = PrintableArea(printer);
    const QSize size = PageBitmapSize(film.Orientation == "PORTRAIT", area.width(), area.height());
    // Also true when the long side rounds down to 0, as for a portrait area of 2000 x 1 (1 * 1700
    // / 2000).
    if (size.isEmpty()) {
      WriteLog("ERROR, WindowsCalibration, Printing to Windows Printer");
      return result;
    }
    QImage page;
    CreateRGBBitmap(page, size.width(), size.height(), Qt::white);
    calibration.Compose(page);
    printer.setDocName("Calibration Test");
    if (DrawPage(printer, page, "WindowsCalibration") == 0) result = 0;
    else WriteLog("ERROR, WindowsCalibration, Printing to Windows Printer");
  } catch (const std::exception& error) {
    WriteLog(std::string("ERROR, WindowsCalibration, ") + error.what());
  }
  return result;
}

}  // namespace vrk
