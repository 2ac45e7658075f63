#pragma once
// Helpers of the overlay texts (the corner texts themselves are DrawOverlay of
// display/presentation.h): right-aligned text, the centimetre ruler, patient orientation letters,
// values of multi-valued texts, and the spacing pair that measurements and rulers use.
#include <string>
#include <string_view>

#include "core/decoded_image.h"

namespace vrk {

class Canvas;

// The spacing pair of an image in millimetres: the imager pixel spacing for CR, DX, MG
// and IO images without a calibration mark, else the pixel spacing. The row value is the
// distance between rows (vertical), the column value that between columns.
struct SpacingPair {
  double row = 0, column = 0;
  bool Calibrated() const { return row != 0 && column != 0; }
};
SpacingPair SpacingOf(const TImages& image);

// Writes the text so that it ends 10 pixels from the canvas's right edge.
void TextOutRight(Canvas& canvas, int y, std::string_view text);

// The centimetre ruler at the right edge over the middle half of the height: a tick every
// centimetre, every fifth longer. `spacing` is millimetres per image pixel and `zoom`
// image pixels per viewport pixel; nothing is drawn (and a line logged) when a centimetre
// would be under one pixel or the spacing is 0.
void Escala(Canvas& canvas, double spacing, double zoom);

// Up to three patient-direction letters (R/L, A/P, F/H) of a direction, largest component
// first, into `letters` (at least four bytes, zero-terminated); none where two components
// tie for the largest.
void OrientationLetters(char* letters, double x, double y, double z);

// The n-th (from 1) backslash-separated value of a text as a number; 0 when missing or
// not a number.
float GetTokenValue(std::string_view text, int n);

}  // namespace vrk
