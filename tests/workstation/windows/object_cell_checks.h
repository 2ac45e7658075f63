#pragma once
// What a viewer cell shows of an object without pixel data: a structured report's first
// page, checked line by line against the page that the bitmap report renderer draws of
// the same report, and an ECG's sheet.
#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dcm_obj.h"
#include "reports/bmp_doc.h"
#include "reports/report_template.h"
#include "reports/sr_image.h"

namespace vrk::test {

inline int Grey(QRgb c) { return (qRed(c) + qGreen(c) + qBlue(c)) / 3; }

// The page as the cell shows it: the white sheet fitted into the black cell, found from
// the middle row and column inwards (a run of white pixels, so that a corner text on
// the black does not count). Empty when no sheet is there.
inline QRect ShownPage(const QImage& cell) {
  const auto white = [&cell](int x, int y) {
    for (int k = 0; k < 4; ++k)
      if (x + k >= cell.width() || y >= cell.height() || Grey(cell.pixel(x + k, y)) < 200) return false;
    return true;
  };
  const auto whiteDown = [&cell](int x, int y) {
    for (int k = 0; k < 4; ++k)
      if (y + k >= cell.height() || Grey(cell.pixel(x, y + k)) < 200) return false;
    return true;
  };
  const int midY = cell.height() / 2, midX = cell.width() / 2;
  int left = 0, right = cell.width() - 4, top = 0, bottom = cell.height() - 4;
  while (left < midX && !white(left, midY)) ++left;
  while (right > midX && !white(right, midY)) --right;
  while (top < midY && !whiteDown(midX, top)) ++top;
  while (bottom > midY && !whiteDown(midX, bottom)) --bottom;
  if (left >= midX || top >= midY) return {};
  return QRect(QPoint(left, top), QPoint(right + 3, bottom + 3));
}

// The first page that the bitmap renderer draws of the report, with the model the
// program's viewer builds (`variant`); with `blankText` the report's text is a blank.
inline QImage RendererPage(const DcmObj& report, ReportImageVariant variant, bool blankText) {
  ReportTemplate model;
  PrepareReportModel(model, variant);
  if (!model.ReadSR(report)) return {};
  if (blankText) model.ReportText.text = " ";
  BmpDoc document;
  std::vector<QImage> pages;
  document.Create(model, pages);
  return pages.empty() ? QImage() : pages[0].convertToFormat(QImage::Format_RGB888);
}

// The rows of the first line of the report's text on the renderer's page: the first
// run of rows in which the page with the text differs from the page without it.
inline std::pair<int, int> FirstTextLine(const QImage& page, const QImage& blank) {
  int first = -1, last = -1;
  for (int y = 0; y < page.height(); ++y) {
    bool differs = false;
    for (int x = 0; x < page.width() && !differs; ++x) differs = page.pixel(x, y) != blank.pixel(x, y);
    if (differs && first < 0) first = y;
    if (differs) last = y;
    if (!differs && first >= 0) break;
  }
  return {first, last};
}

// The ink of a band of rows [top, bottom] column by column, each column with its two
// neighbours: what a line of text looks like whatever the rasters' sampling did to its
// strokes.
inline std::vector<double> InkProfile(const QImage& picture, int top, int bottom) {
  std::vector<double> ink(static_cast<size_t>(picture.width()), 0.0), smooth(ink.size(), 0.0);
  for (int y = std::max(0, top); y <= std::min(bottom, picture.height() - 1); ++y)
    for (int x = 0; x < picture.width(); ++x) ink[static_cast<size_t>(x)] += 255 - Grey(picture.pixel(x, y));
  for (size_t x = 0; x < ink.size(); ++x)
    for (size_t k = x == 0 ? 0 : x - 1; k <= x + 1 && k < ink.size(); ++k) smooth[x] += ink[k];
  return smooth;
}

inline double ProfileDifference(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0;
  for (size_t x = 0; x < a.size() && x < b.size(); ++x) sum += std::abs(a[x] - b[x]);
  return sum;
}

// The cell shows the report's first page: a sheet with text on it whose first line of
// report text matches the renderer's line (much closer to the page with the text than
// to the page without it).
inline void ExpectShowsFirstPage(const QImage& cell, const DcmObj& report, ReportImageVariant variant) {
  const QRect shown = ShownPage(cell);
  ASSERT_FALSE(shown.isEmpty()) << "no page in the cell";
  const QImage page = RendererPage(report, variant, false), blank = RendererPage(report, variant, true);
  ASSERT_FALSE(page.isNull());
  ASSERT_FALSE(blank.isNull());
  const auto [first, last] = FirstTextLine(page, blank);
  ASSERT_GE(first, 0) << "the renderer drew no text";
  const QImage onScreen = cell.copy(shown).convertToFormat(QImage::Format_RGB888);
  const QImage withText = page.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage withoutText = blank.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const int top = first * shown.height() / page.height() - 1, bottom = last * shown.height() / page.height() + 1;
  const std::vector<double> shownInk = InkProfile(onScreen, top, bottom);
  const double toText = ProfileDifference(shownInk, InkProfile(withText, top, bottom));
  const double toBlank = ProfileDifference(shownInk, InkProfile(withoutText, top, bottom));
  EXPECT_GT(toBlank, 0) << "the first line is not on the page";
  EXPECT_LT(toText, toBlank / 3) << "rows " << top << "-" << bottom << " of " << shown.height();
}

// The cell shows an ECG's sheet: the middle of the cell holds the trace's dark pixels
// and the light sheet around them.
inline void ExpectShowsTrace(const QImage& cell) {
  const QImage middle = cell.copy(cell.width() / 4, cell.height() / 4, cell.width() / 2, cell.height() / 2);
  int dark = 0, light = 0;
  for (int y = 0; y < middle.height(); ++y)
    for (int x = 0; x < middle.width(); ++x) {
      const int grey = Grey(middle.pixel(x, y));
      dark += grey < 80 ? 1 : 0;
      light += grey > 180 ? 1 : 0;
    }
  const int all = middle.width() * middle.height();
  EXPECT_GT(dark, all / 500) << "no trace";
  EXPECT_GT(light, all / 2) << "no sheet";
}

}  // namespace vrk::test
