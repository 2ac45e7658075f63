// Reference lines: where another image's plane cuts this image, found on this image's
// border and drawn between two patient-space points.
#include "display/reference_lines.h"

#include <algorithm>
#include <cmath>

#include "display/canvas.h"
#include "display/overlay.h"
#include "display/presentation.h"

namespace vrk {

namespace {

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// The determinant of a projection: x-y, x-z or y-z of the row and column directions.
double Determinant(const ImagePlane& plane, int projection) {
  // Projections 0, 1 and 2 use the index pairs (0,1), (0,2) and (1,2). The results are the z,
  // minus y and x components of row x column, so a value near 0 means the plane is seen edge-on in
  // that projection.
  const int first = projection == 2 ? 1 : 0, second = projection == 0 ? 1 : 2;
  return plane.row[first] * plane.column[second] - plane.column[first] * plane.row[second];
}

}  // namespace

void ImagePlane::Normal(double n[3], double& d) const {
  Cross(row, column, n);
  d = -Dot(n, position);
}

void ImagePlane::PixelPosition(double i, double j, double out[3]) const {
  for (int k = 0; k < 3; ++k) out[k] = position[k] + i * columnSpacing * row[k] + j * rowSpacing * column[k];
}

ImagePlane PlaneOf(const TImages& image) {
  ImagePlane plane;
  for (int k = 0; k < 3; ++k) {
    plane.position[k] = GetTokenValue(image.imagePosition, k + 1);
    // Tokens count from 1: 1 to 3 give the row direction, 4 to 6 the column direction.
    plane.row[k] = GetTokenValue(image.imageOrientation, k + 1);
    plane.column[k] = GetTokenValue(image.imageOrientation, k + 4);
  }
  const SpacingPair spacing = SpacingOf(image);
  plane.rowSpacing = spacing.row;
  plane.columnSpacing = spacing.column;
  plane.rows = image.rows;
  plane.columns = image.columns;
  return plane;
}

bool PlanesCross(const double n1[3], const double n2[3]) {
  double c[3];
  Cross(n1, n2, c);
  // For unit normals this is the squared sine of the angle between them, so the limit is a sine of
  // 0.1, about 5.7 degrees.
  return Dot(c, c) > 0.01;
}

bool ProjectToPixel(const ImagePlane& plane, const double point[3], int projection, int32_t& column, int32_t& row) {
  const double det = Determinant(plane, projection);
  if (std::fabs(det) <= 0.01 || !plane.HasSpacing()) return false;
  const int a = projection == 2 ? 1 : 0, b = projection == 0 ? 1 : 2;
  const double ea = point[a] - plane.position[a], eb = point[b] - plane.position[b];
  // Cramer's rule on the two chosen coordinates. With row (1,0,0), column (0,1,0), position 0 and
  // both spacings 0.5, point (10,20,0) in projection 0 has determinant 1 and gives r = 20 / 0.5 =
  // 40 and c = 10 / 0.5 = 20.
  const double r = (eb * plane.row[a] - ea * plane.row[b]) / (plane.rowSpacing * det);
  const double c = (ea * plane.column[b] - eb * plane.column[a]) / (plane.columnSpacing * det);
  // Converting a double outside the int32_t range is undefined, so such results are refused before
  // the casts.
  if (!std::isfinite(r) || !std::isfinite(c) || std::fabs(r) > 1e9 || std::fabs(c) > 1e9) return false;
  row = static_cast<int32_t>(r);
  column = static_cast<int32_t>(c);
  return true;
}

void PlaneNormal(const DCMPresentation& state, double& nx, double& ny, double& nz, double& d) {
  double n[3] = {0, 0, 0};
  d = 0;
  // Without an image everything stays 0; a zero normal fails PlanesCross, so ReferenceLine then
  // finds nothing.
  if (state.image != nullptr) PlaneOf(*state.image).Normal(n, d);
  nx = n[0], ny = n[1], nz = n[2];
}

int ReferenceLine(const DCMPresentation& state, double nx, double ny, double nz, double d, double points[2][3]) {
  const TImages* image = state.image;
  if (image == nullptr || image->rows == 0 || image->columns == 0) return 0;
  const ImagePlane plane = PlaneOf(*image);
  const double other[3] = {nx, ny, nz};
  double own[3], ownD = 0;
  plane.Normal(own, ownD);
  // No line without a spacing to place the border in millimetres, nor between parallel planes.
  if (!plane.HasSpacing() || !PlanesCross(own, other)) return 0;
  const int32_t lastColumn = plane.columns - 1, lastRow = plane.rows - 1;
  int found = 0;
  double previous = 0;
  auto visit = [&](int32_t i, int32_t j) {
    double p[3];
    plane.PixelPosition(i, j, p);
    const double distance = Dot(other, p) + d;
    // A sign change between neighbouring border pixels marks a crossing, and the pixel just past
    // it is kept without interpolation. For the plane x = 100.5 over an axial image at the origin
    // with spacing 1, the top edge gives column 101 and the bottom edge, walked backwards, column
    // 100.
    if ((distance > 0 && previous < 0) || (distance < 0 && previous > 0)) {
      for (int k = 0; k < 3; ++k) points[found][k] = p[k];
      ++found;
    }
    previous = distance;
    // Ending the walk at two keeps the index within points.
    return found < 2;
  };
  bool more = true;
  // The border is walked as one loop: top, right, bottom, left. A corner shared by two edges is
  // visited twice with the same distance, which adds no crossing.
  for (int32_t i = 0; more && i <= lastColumn; ++i) more = visit(i, 0);
  for (int32_t j = 0; more && j <= lastRow; ++j) more = visit(lastColumn, j);
  for (int32_t i = lastColumn; more && i >= 1; --i) more = visit(i, lastRow);
  for (int32_t j = lastRow; more && j >= 1; --j) more = visit(0, j);
  return found;
}

void DrawProjectedLine(const DCMPresentation& state, QImage& bitmap, const double p[3], const double q[3],
                       int32_t panX, int32_t panY) {
  const double zoom = state.zoom;
  if (state.image == nullptr || bitmap.isNull() || zoom <= 0) return;
  const ImagePlane plane = PlaneOf(*state.image);
  if (!plane.HasSpacing()) return;  // no millimetres to place the line by
  int32_t ox = 0, oy = 0;
  Offsets(state, bitmap.width(), bitmap.height(), panX, panY, ox, oy);
  const double d1 = std::fabs(Determinant(plane, 0)), d2 = std::fabs(Determinant(plane, 1)),
               d3 = std::fabs(Determinant(plane, 2));
  Canvas canvas(bitmap);
  canvas.SetPenColour(QColor(255, 255, 0));
  auto draw = [&](int projection) {
    int32_t pc = 0, pr = 0, qc = 0, qr = 0;
    if (!ProjectToPixel(plane, p, projection, pc, pr) || !ProjectToPixel(plane, q, projection, qc, qr)) return;
    // Dividing by zoom turns image pixels into bitmap pixels: value 300 with offset 100 and zoom
    // 0.5 lands on 400. The clamp keeps the cast to int defined at tiny zooms.
    auto at = [&](int32_t value, int32_t offset) { return static_cast<int>(std::clamp((value - offset) / zoom, -1e6, 1e6)); };
    canvas.Line(at(pc, ox), at(pr, oy), at(qc, ox), at(qr, oy));
  };
  // The tests are not exclusive: determinants 0.8, 0.3 and 0.5 draw projections 0 and 2. For
  // points lying on the plane both give the same pixels up to rounding.
  if (d1 > 0.1 && d1 > d2) draw(0);
  if (d2 > 0.1 && d2 > d3) draw(1);
  if (d3 > 0.1) draw(2);
}

}  // namespace vrk
