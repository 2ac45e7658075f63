#pragma once
// The calibration film and page: nine copies of the first box's image in a 3 x 3 grid,
// each through a different print table around the configured gamma and contrast and
// labelled with its pair, so that the user can pick the best setting.
#include <QImage>
#include <cstdint>
#include <string>

namespace vrk {

inline constexpr int kCalibrationBoxes = 9;

// Box i (0 to 8, row i / 3, column i % 3): gamma - 0.2, gamma, gamma + 0.2 by column;
// contrast - 2, contrast, contrast + 2 by row.
float CalibrationGamma(float gamma, int box);
int32_t CalibrationContrast(int32_t contrast, int box);

// " gamma=" + the gamma by "0.0" + ", contrast=" + the contrast + " ".
std::string CalibrationLabel(float gamma, int32_t contrast);

// Draws the label on the bitmap in the default black on an opaque white cell, at a
// font of (height / 30) points, centred, 10 pixels from the top; the label of the box
// before is drawn over, not cleared.
void DrawCalibrationLabel(QImage& bitmap, const std::string& label);

}  // namespace vrk
