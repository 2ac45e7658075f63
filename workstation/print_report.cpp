/*
 * Draws a report text into page images through a model that has only its text set, and prints page
 * images as one job, with a single painter open from the first sheet to the last.
 */
#include "workstation/print_report.h"

#include <QPainter>

#include "core/log_writer.h"
#include "reports/bmp_doc.h"
#include "reports/report_template.h"
#include "reports/text_encoding.h"

namespace vrk {

std::vector<QImage> ReportTextPages(const std::string& text) {
  ReportTemplate model;
  model.ReportText.text = text;
  model.ReportText.present = true;
  std::vector<QImage> pages;
  BmpDoc document;
  document.Create(model, pages);
  return pages;
}

bool PrintReport(const std::string& documentName, const std::vector<QImage>& pages, QPrinter& printer) {
  if (printer.resolution() <= 0) {
    WriteLog("ERROR, Getting Device Capabilities: " + std::to_string(printer.resolution()) + ", " +
             std::to_string(printer.resolution()));
    return false;
  }
  // Cut before the conversion, while each character is still one byte, and set before begin()
  // starts the job under that name.
  printer.setDocName(Cp1252ToQString(documentName.substr(0, 255)));
  QPainter painter;
  if (!painter.begin(&printer)) {
    WriteLog("ERROR, PrintReport, CreateDC failed, Printer Name=" + printer.printerName().toStdString());
    return false;
  }
  bool printed = true;
  for (size_t i = 0; i < pages.size(); ++i) {
    // begin() has already opened the first sheet, so three pages call newPage() twice.
    if (i > 0 && !printer.newPage()) {
      WriteLog("ERROR, PrintReport, EndPage");
      printed = false;
      break;
    }
    const QRect area = painter.viewport();
    painter.drawImage(QRect(0, 0, area.width(), area.height()), pages[i]);
  }
  // Also reached after a failed newPage(), so that the job is closed; the result then stays false.
  if (!painter.end()) {
    WriteLog("ERROR, PrintReport, EndDoc");
    return false;
  }
  return printed;
}

}  // namespace vrk
