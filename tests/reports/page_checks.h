#pragma once
// Looking at drawn report pages: pixels of a kind in a region, solid test images, and
// pages saved as PNG files under the build's test output folder for viewing.
#include <QColor>
#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

namespace vrk::test {

// Black text and its anti-aliased edges; no saturated colour counts.
inline bool IsDark(QRgb c) { return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110; }
inline bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
inline bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 80 && qGreen(c) < 80; }
inline bool IsGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80; }

// Pixels of the region (right and bottom edges excluded) for which `kind` holds.
template <typename Kind>
int CountPixels(const QImage& page, int x0, int y0, int x1, int y1, Kind kind) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) count += kind(page.pixel(x, y)) ? 1 : 0;
  return count;
}

// The rows and columns that hold pixels of a kind: their bounding box.
template <typename Kind>
QRect BoundsOf(const QImage& page, Kind kind) {
  QRect bounds;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (kind(page.pixel(x, y))) bounds = bounds.united(QRect(x, y, 1, 1));
  return bounds;
}

// A JPEG of one colour.
inline void SolidJpeg(const std::string& path, int width, int height, const QColor& colour) {
  QImage image(width, height, QImage::Format_RGB888);
  image.fill(colour);
  image.save(QString::fromStdString(path), "JPG", 95);
}

inline void SavePages(const std::vector<QImage>& pages, const std::string& name) {
  const std::filesystem::path folder = VRK_TEST_OUTPUT_DIR;
  std::filesystem::create_directories(folder);
  for (size_t i = 0; i < pages.size(); ++i)
    pages[i].save(QString::fromStdString((folder / (name + "-" + std::to_string(i + 1) + ".png")).string()), "PNG");
}

}  // namespace vrk::test
