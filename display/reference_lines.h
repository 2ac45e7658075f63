#pragma once
// Reference lines between images of one frame of reference: an image's plane in patient
// coordinates (millimetres), the image pixel of a patient-space point, and, on a display
// state (core/presentation.h), where another plane cuts its image and the line drawn.
#include <QImage>
#include <cstdint>

#include "core/decoded_image.h"
#include "core/presentation.h"

namespace vrk {

struct ImagePlane {
  double position[3] = {0, 0, 0};  // centre of the first pixel (row 0, column 0)
  double row[3] = {0, 0, 0};       // direction of increasing column index
  double column[3] = {0, 0, 0};    // direction of increasing row index
  double rowSpacing = 0;           // distance between rows
  double columnSpacing = 0;        // distance between columns
  int32_t rows = 0, columns = 0;
  // The normal r x c and d = -n . position: n . P + d is 0 on the plane.
  void Normal(double n[3], double& d) const;
  // Patient position of the pixel at (column, row).
  void PixelPosition(double column, double row, double out[3]) const;
  bool HasSpacing() const { return rowSpacing != 0 && columnSpacing != 0; }
};

// The plane of an image from its position, orientation and spacing pair.
ImagePlane PlaneOf(const TImages& image);

// True when the two normals are far enough from parallel for a line to be drawn:
// |n1 x n2|^2 above 0.01.
bool PlanesCross(const double n1[3], const double n2[3]);

// The column and row of a patient-space point in the image, solved from two of its
// coordinates: projection 0 x-y, 1 x-z, 2 y-z; truncated toward zero. False when that
// projection's determinant is not above 0.01 or the image has no spacing.
bool ProjectToPixel(const ImagePlane& plane, const double point[3], int projection, int32_t& column, int32_t& row);

// The plane of the state's image (normal n and d, n . P + d = 0 on it).
void PlaneNormal(const DCMPresentation& state, double& nx, double& ny, double& nz, double& d);
// The border positions of the state's image where it crosses another plane (at most
// two, into points[0..1][0..2]); the number found.
int ReferenceLine(const DCMPresentation& state, double nx, double ny, double nz, double d, double points[2][3]);
// The segment P-Q drawn on the state's bitmap.
void DrawProjectedLine(const DCMPresentation& state, QImage& bitmap, const double p[3], const double q[3],
                       int32_t panX, int32_t panY);

}  // namespace vrk
