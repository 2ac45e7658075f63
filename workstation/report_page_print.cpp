#include "workstation/report_page_print.h"

#include <QPainter>

#include "core/log_writer.h"
#include "display/bitmap_helpers.h"
#include "display/presentation.h"
#include "print/windows_print.h"

namespace vrk {

// The page is drawn at 1700 pixels across the sheet's short side (as a film page is)
// and stretched over the printable area: a bitmap at the printer's own resolution
// would take hundreds of megabytes for one A4 sheet.
int PrintSeriesPages(const DCMSeries& series, QPrinter& printer) {
  const std::string name = printer.printerName().toStdString();
  const QRect area = printer.pageLayout().paintRectPixels(printer.resolution());
  if (!printer.isValid() || area.width() < 1 || area.height() < 1) {
    WriteLog("ERROR, PrintReport::CreateDC failed, Printer Name=" + name);
    return -1;
  }
  printer.setDocName("REPORT");
  QPainter painter;
  if (!painter.begin(&printer)) return -1;
  int pages = 0;
  try {
    const QSize size = PageBitmapSize(area.width() <= area.height(), area.width(), area.height());
    for (const auto& shown : series.Presentations) {
      if (!shown || shown->image == nullptr || shown->image->columns == 0) continue;
      DCMPresentation state;
      state.image = shown->image;
      state.CopyState(*shown);
      state.zoom = static_cast<double>(shown->image->columns) / size.width();
      for (uint32_t frame = 0; frame < shown->image->LFrames.size(); ++frame) {
        QImage page;
        CreateRGBBitmap(page, size.width(), size.height(), Qt::white);
        Render(state, page, 0, 0, frame);
        if (pages > 0 && !printer.newPage()) break;
        painter.drawImage(QRect(QPoint(0, 0), area.size()), page);
        ++pages;
      }
    }
  } catch (const std::exception&) {
    WriteLog("ERROR, Printing to Windows Printer");
  }
  if (!painter.end()) {
    WriteLog("ERROR, WindowsPrint, EndDoc");
    return -1;
  }
  return pages;
}

}  // namespace vrk
