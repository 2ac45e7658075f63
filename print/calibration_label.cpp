/*
 * Derives each calibration box's gamma and contrast from its index and draws the pair as text on
 * the box's image.
 */
#include "print/calibration_label.h"

#include <algorithm>

#include "display/canvas.h"
#include "display/format_float.h"

namespace vrk {

// Box 5 is column 2, row 1: gamma + 0.2, contrast unchanged.
float CalibrationGamma(float gamma, int box) { return gamma + static_cast<float>(box % 3 - 1) * 0.2f; }

int32_t CalibrationContrast(int32_t contrast, int box) { return contrast + (box / 3 - 1) * 2; }

std::string CalibrationLabel(float gamma, int32_t contrast) {
  return " gamma=" + FormatFloat("0.0", gamma) + ", contrast=" + std::to_string(contrast) + " ";
}

void DrawCalibrationLabel(QImage& bitmap, const std::string& label) {
  if (bitmap.isNull()) return;
  Canvas canvas(bitmap);
  // Heights under 30 would divide to 0.
  canvas.SetFontSize(std::max(1, bitmap.height() / 30));
  canvas.TextOut((bitmap.width() - canvas.TextWidth(label)) / 2, 10, label);
}

}  // namespace vrk
