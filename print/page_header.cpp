/*
 * Puts the picture from the program folder's header file in a band above a page. The page is
 * replaced only once the new one is fully drawn, so a missing or unreadable header leaves it
 * unchanged.
 */
#include "print/page_header.h"

#include <QPainter>
#include <vector>

#include "core/log_writer.h"
#include "display/bitmap_helpers.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "print/jpeg_image.h"

namespace vrk {

std::string PageHeaderFile() { return platform::ProgramFolder() + "header.jpg"; }

bool AddPageHeader(QImage& page) {
  const std::string file = PageHeaderFile();
  if (!platform::FileExists(file) || page.isNull()) return false;
  std::vector<uint8_t> bytes;
  std::string error;
  JpegImage header;
  QImage headerBitmap;
  if (platform::ReadWholeFile(file, bytes, error) && header.Load(bytes)) headerBitmap = header.Bitmap();
  if (headerBitmap.isNull()) {
    WriteLog("ERROR, AddPageHeader, can't read " + file);
    return false;
  }
  const int width = page.width();
  // A page 1000 high becomes 1100, with a band of 55 and 1045 rows for the page's picture. A
  // header of 600 x 100 is scaled to 330 x 55, keeping its proportions.
  const int height = page.height() * 110 / 100;
  const int band = height * 5 / 100;
  const int headerWidth = headerBitmap.width() * band / headerBitmap.height();
  QImage banded;
  CreateRGBBitmap(banded, width, height, Qt::white);
  {
    // The painter has to finish before its image is moved into page, hence the inner block.
    QPainter painter(&banded);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect((width - headerWidth) / 2, 0, headerWidth, band), headerBitmap);
    painter.drawImage(QRect(0, band, width, height - band), page);
  }
  page = std::move(banded);
  return true;
}

}  // namespace vrk
