/*
 * Produces a finished thumbnail bitmap for one series away from the window thread. Start wraps the
 * work in a shared object and queues it; the pool later calls Execute, which makes a black square
 * bitmap and has GetThumbnail fill it. GetThumbnail goes by the SOP class of the first object's
 * file, and its result decides whether ThumbnailCaption is written on top before the bitmap is
 * delivered. The series' ImagesLock is held for short reads of the image list and not while a file
 * is read or decoded.
 */
#include "workstation/viewer/thumbs_loader.h"

#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/dcm_obj.h"
#include "core/frame_reader.h"
#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "display/bitmap_helpers.h"
#include "display/canvas.h"
#include "display/image_display.h"

namespace vrk {

namespace {

// The first object's file name, read under the series' lock.
std::string FirstFileName(const DCMSeries& series) {
  std::lock_guard guard(series.ImagesLock);
  // An empty list and a null first entry both give an empty name. The name is a copy, so it stays
  // usable once the lock is released.
  return series.Images.empty() || !series.Images[0] ? std::string() : series.Images[0]->fileName;
}

// The icons are drawn on a 64 x 64 grid and stretched over the whole bitmap.
void DrawIcon(QImage& bitmap, const std::function<void(QPainter&)>& draw) {
  QImage icon(64, 64, kColourFormat);
  icon.fill(Qt::black);
  {
    // The inner scope ends this painter before the icon is read as the source of the next one.
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
  }
  QPainter painter(&bitmap);
  painter.drawImage(QRect(0, 0, bitmap.width(), bitmap.height()), icon);
}

// A page with a folded corner and lines of text.
void DrawDocumentIcon(QImage& bitmap) {
  DrawIcon(bitmap, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 235, 235));
    p.drawPolygon(QPolygon({QPoint(14, 6), QPoint(40, 6), QPoint(50, 16), QPoint(50, 58), QPoint(14, 58)}));
    p.setBrush(QColor(170, 170, 170));
    p.drawPolygon(QPolygon({QPoint(40, 6), QPoint(50, 16), QPoint(40, 16)}));
    p.setBrush(QColor(190, 30, 30));
    // Five lines of text, at y = 24, 30, 36, 42 and 48.
    for (int y = 24; y <= 48; y += 6) p.drawRect(19, y, 26, 2);
  });
}

// A strip of film with a play triangle.
void DrawVideoIcon(QImage& bitmap) {
  DrawIcon(bitmap, [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(6, 14, 52, 36);
    p.setBrush(Qt::black);
    // Six pairs of holes, x = 9 to 49; the last ends at 53, inside the strip that ends at 58.
    for (int x = 9; x < 56; x += 8) {
      p.drawRect(x, 16, 4, 4);
      p.drawRect(x, 44, 4, 4);
    }
    p.setBrush(QColor(30, 110, 200));
    p.drawPolygon(QPolygon({QPoint(26, 24), QPoint(42, 32), QPoint(26, 40)}));
  });
}

}  // namespace

bool GetThumbnail(const DCMSeries& series, QImage& bitmap) {
  const std::string fileName = FirstFileName(series);
  {
    std::lock_guard guard(series.ImagesLock);
    // An empty series is left black without a log entry, unlike a file that is missing.
    if (series.Images.empty()) return false;
  }
  std::error_code error;
  // The overload with an error code does not throw; a path that can't be examined counts as
  // missing.
  if (!std::filesystem::is_regular_file(fileName, error)) {
    WriteLog("ERROR, GetThumbnail, Image File does not exist: " + fileName);
    return false;
  }
  DcmObj dataSet;
  int64_t pixelDataOffset = 0;
  if (!GetDICOMHeader(fileName, dataSet, pixelDataOffset)) return false;
  const std::string sopClass = dataSet.GetString(0x0008, 0x0016);
  if (IsVLClass(sopClass)) {
    DrawVideoIcon(bitmap);
    // False although an icon was drawn: it keeps Execute from writing a caption over it.
    return false;
  }
  if (IsSRClass(sopClass) || IsPDFClass(sopClass)) {
    DrawDocumentIcon(bitmap);
    return false;
  }
  if (!IsImageClass(sopClass)) return false;
  const double columns = dataSet.GetUS(0x0028, 0x0011);
  const double rows = dataSet.GetUS(0x0028, 0x0010);
  // Source pixels per thumbnail pixel: 512 columns on a width of 128 give 4. With 1024 rows the
  // larger side shown is then 1024 / 4 = 256. A bitmap without width gives 0 rather than a
  // division by zero.
  const double scale = bitmap.width() > 0 ? columns / bitmap.width() : 0.0;
  // Decoded no larger than it is shown where the codec allows: the raster's larger side.
  const auto shownSide = static_cast<uint32_t>(scale > 0 ? std::ceil(std::max(columns, rows) / scale) : 0);
  ImageDisplay display;
  DcmObj fileSet;
  display.CreateBMP(fileSet, bitmap, fileName, scale, 0, 0, 0, shownSide);  // a failure leaves the bitmap black
  return true;
}

std::string ThumbnailCaption(const DCMSeries& series) {
  std::lock_guard guard(series.ImagesLock);
  std::string count = std::to_string(series.Images.size());
  if (series.Images.size() == 1 && series.Images[0]) {
    const TImages& image = *series.Images[0];
    // The frame count is read only after the acquire load has seen the object as loaded; until
    // then it counts as one frame. A single object of 30 frames in series 3 reads "S3/Im:1" at
    // first and "S3/Im:30" once loaded.
    const int32_t frames = image.loaded.load(std::memory_order_acquire) ? image.numberOfFrames : 1;
    count = std::to_string(frames < 2 ? 1 : frames);
  }
  return "S" + series.SeriesNumber + "/Im:" + count;
}

// The series is held by reference, so it has to belong to the study passed with it, whose shared
// ownership keeps it alive.
CargaThumbsThread::CargaThumbsThread(std::shared_ptr<DCMStudy> study, const DCMSeries& series, int side,
                                     Deliver deliver)
    : study_(std::move(study)), series_(series), side_(side), deliver_(std::move(deliver)) {}

void CargaThumbsThread::Start(LoaderPool& pool, std::shared_ptr<DCMStudy> study, const DCMSeries& series,
                              int side, Deliver deliver) {
  // The queued lambda shares ownership of the object, which therefore lasts until the pool lets go
  // of the job.
  auto thread = std::make_shared<CargaThumbsThread>(std::move(study), series, side, std::move(deliver));
  pool.StartThumbnail([thread](LoaderJob& job) { thread->Execute(job); });
}

void CargaThumbsThread::Execute(LoaderJob& job) {
  QImage bitmap;
  CreateRGBBitmap(bitmap, side_, side_, Qt::black);
  if (GetThumbnail(series_, bitmap)) {
    Canvas canvas(bitmap);
    canvas.SetBrushColour(Qt::black);
    canvas.SetFontColour(Qt::white);
    canvas.TextOut(2, 2, ThumbnailCaption(series_));
  }
  // Cancellation is looked at once, after the drawing. The callback runs on the thread that
  // executes the job.
  if (!job.Cancelled() && deliver_) deliver_(bitmap);
}

}  // namespace vrk
