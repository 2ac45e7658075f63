// The display state's fit, window and rendering.
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/log_writer.h"
#include "core/presentation.h"
#include "display/canvas.h"
#include "display/image_display.h"

namespace vrk {

void DCMPresentation::Statistics(int32_t width, int32_t height) {
  zoom = 1.0;
  if (image == nullptr || image->rows == 0) return;
  // A hidden or minimised viewport has no area to fit into: the zoom stays 1.0.
  if (width > 0 && height > 0 && image->columns > 0) {
    if (double(width) / height < double(image->columns) / image->rows)
      zoom = double(image->columns) / width;
    else
      zoom = double(image->rows) / height;
  }
  windowWidth = WindowValue(image->windowWidth);
  windowLevel = WindowValue(image->windowCentre);
  if ((windowWidth == 0 || windowLevel == 0) && image->bitsAllocated == 16) {
    try {
      AutoWindow(0);
    } catch (const std::exception& e) {
      WriteLog(std::string("ERROR, Statistics, ") + e.what());
    } catch (...) {
      WriteLog("ERROR, Statistics, Exception!");
    }
  }
  if (image->modality == "MG") showScale = false;
}

void DCMPresentation::AutoWindow(uint32_t frame) {
  if (image != nullptr) EstimateWindow(*image, frame, true, windowWidth, windowLevel);
}

void DCMPresentation::CopyState(const DCMPresentation& source) {
  zoom = source.zoom;
  windowWidth = source.windowWidth;
  windowLevel = source.windowLevel;
  displayMode = source.displayMode;
}

void DCMPresentation::Render(QImage& bitmap, int32_t panX, int32_t panY, uint32_t frame) const {
  if (image == nullptr || bitmap.isNull()) return;
  ImageDisplay display;
  display.windowWidth = windowWidth;
  display.windowLevel = windowLevel;
  display.scale = zoom;
  if (bitmap.format() == kColourFormat)
    display.AllocRGB(bitmap.width(), bitmap.height(), 0);
  else
    display.AllocGray(bitmap.width(), bitmap.height(), 0);
  display.ZoomMat(*image, panX, panY, frame);
  display.ToBitmap(bitmap);
}

void DCMPresentation::Offsets(int32_t bitmapWidth, int32_t bitmapHeight, int32_t panX, int32_t panY,
                              int32_t& offsetX, int32_t& offsetY) const {
  const double columns = image ? image->columns : 0, rows = image ? image->rows : 0;
  auto truncated = [](double v) { return static_cast<int32_t>(std::clamp(v, -2e9, 2e9)); };
  offsetX = truncated((columns - bitmapWidth * zoom) / 2 - panX * zoom);
  offsetY = truncated((rows - bitmapHeight * zoom) / 2 - panY * zoom);
}

}  // namespace vrk
