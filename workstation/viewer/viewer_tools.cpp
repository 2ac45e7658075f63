#include "workstation/viewer/viewer_tools.h"

#include <algorithm>

#include "display/format_float.h"

namespace vrk {

void DragWindowLevel(int& width, int& level, int lastX, int lastY, int x, int y) {
  // The factors look swapped (the width scales the level and the level the width), and
  // are so: people who use the viewer know this feel of the drag.
  const int levelFactor = width > 500 ? width / 500 : 1;
  const int widthFactor = level > 500 ? level / 500 : 1;
  level += levelFactor * (lastY - y);
  width += widthFactor * (x - lastX);
  if (width < 1) width = 1;
}

double DragZoom(double zoom, int lastX, int lastY, int x, int y) {
  zoom = zoom - (lastY - y) / 100.0 + (x - lastX) / 100.0;
  return std::clamp(zoom, 0.1, 10.0);
}

std::string SpacingWarning(const std::string& modality, const std::string& calibrationMark,
                           double imagerPixelSpacing, double pixelSpacing) {
  const bool projection = modality == "CR" || modality == "DX" || modality == "MG" || modality == "IO";
  if (!projection || !calibrationMark.empty()) return {};
  if (imagerPixelSpacing == 0 || pixelSpacing == 0 || imagerPixelSpacing == pixelSpacing) return {};
  return "WARNING, Imager PixelSpacing (" + FloatToStr(imagerPixelSpacing) + ")!= PixelSpacing ((" +
         FloatToStr(pixelSpacing) + ")";
}

int StepFrame(int frame, int step, int loadedFrames) {
  const int next = frame + step;
  return next < 0 || next >= loadedFrames ? -1 : next;
}

}  // namespace vrk
