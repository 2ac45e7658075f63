// The display state's fit, window and rendering.
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/log_writer.h"
#include "display/canvas.h"
#include "display/image_display.h"
#include "display/presentation.h"

namespace vrk {

void Statistics(DCMPresentation& state, int32_t width, int32_t height) {
  state.zoom = 1.0;
  const TImages* image = state.image;
  if (image == nullptr || image->rows == 0) return;
  // A hidden or minimised viewport has no area to fit into: the zoom stays 1.0.
  if (width > 0 && height > 0 && image->columns > 0) {
    // A viewport relatively narrower than the image is limited by its width, otherwise by its
    // height. A 512 x 512 image in 1024 x 768 takes 512 / 768, zoom 0.67, and fits both ways.
    if (double(width) / height < double(image->columns) / image->rows)
      state.zoom = double(image->columns) / width;
    else
      state.zoom = double(image->rows) / height;
  }
  state.windowWidth = WindowValue(image->windowWidth);
  state.windowLevel = WindowValue(image->windowCentre);
  // A 0 in either value counts as no window, so a level that really is 0 also leads to an estimate
  // for 16-bit images.
  if ((state.windowWidth == 0 || state.windowLevel == 0) && image->bitsAllocated == 16) {
    // A failed estimate is logged and goes no further, so the fit above stands and the ruler is
    // still set below.
    try {
      AutoWindow(state, 0);
    } catch (const std::exception& e) {
      WriteLog(std::string("ERROR, Statistics, ") + e.what());
    } catch (...) {
      WriteLog("ERROR, Statistics, Exception!");
    }
  }
  if (image->modality == "MG") state.showScale = false;
}

void AutoWindow(DCMPresentation& state, uint32_t frame) {
  if (state.image != nullptr) EstimateWindow(*state.image, frame, true, state.windowWidth, state.windowLevel);
}

void Render(const DCMPresentation& state, QImage& bitmap, int32_t panX, int32_t panY, uint32_t frame) {
  if (state.image == nullptr || bitmap.isNull()) return;
  ImageDisplay display;
  display.windowWidth = state.windowWidth;
  display.windowLevel = state.windowLevel;
  display.scale = state.zoom;
  // The display's buffer is chosen to match the bitmap's format before ZoomMat fills it and
  // ToBitmap copies it out.
  if (bitmap.format() == kColourFormat)
    display.AllocRGB(bitmap.width(), bitmap.height(), 0);
  else
    display.AllocGray(bitmap.width(), bitmap.height(), 0);
  display.ZoomMat(*state.image, panX, panY, frame);
  display.ToBitmap(bitmap);
}

void Offsets(const DCMPresentation& state, int32_t bitmapWidth, int32_t bitmapHeight, int32_t panX, int32_t panY,
             int32_t& offsetX, int32_t& offsetY) {
  const TImages* image = state.image;
  const double zoom = state.zoom;
  const double columns = image ? image->columns : 0, rows = image ? image->rows : 0;
  // Clamped first, because converting a double outside the range of int32_t is undefined.
  auto truncated = [](double v) { return static_cast<int32_t>(std::clamp(v, -2e9, 2e9)); };
  // Centres the image, then applies the pan. With 512 columns, a bitmap 1024 wide and zoom 1 the
  // offset is -256, so column 0 appears at viewport x 256; a pan of 10 makes it -266 and moves the
  // image 10 pixels right.
  offsetX = truncated((columns - bitmapWidth * zoom) / 2 - panX * zoom);
  offsetY = truncated((rows - bitmapHeight * zoom) / 2 - panY * zoom);
}

}  // namespace vrk
