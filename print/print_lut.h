#pragma once
// The print table: one 256-entry grey-level table that every printed film passes
// through, tuned by the print setup's gamma and contrast preset. It maps each 8-bit
// sample to the value printed and is applied to every channel of colour images alike.
//
// A table is a value: each print builds its own from its own film's gamma and contrast
// and keeps it to the end, so two jobs that run at once (the two viewers' print windows)
// and a change of the setup during a job never mix tables.
#include <QImage>
#include <array>
#include <cstdint>

namespace vrk {

struct PrintLUT {
  // Indexed by the input sample; every entry in 0 to 255.
  std::array<int32_t, 256> entry{};
  int32_t operator[](int sample) const { return entry[static_cast<size_t>(sample)]; }
};

// The table of a gamma and a contrast preset (-5 to +5; any other value, 0 included,
// is the plain range). A gamma that is not above 0 (no selection in the setup gives 0)
// counts as 1.0: its power would have no finite exponent.
PrintLUT MakeGammaContrastLUT(float gamma, int32_t contrast);

// Replaces every sample of the bitmap by its table entry: grey and 24-bit colour
// bytes, and the first three bytes of 32-bit pixels (the fourth is left alone). A
// bitmap of any other format is first converted to 24-bit colour.
void ApplyPrintLUT(const PrintLUT& lut, QImage& bitmap);

// Fills `buffer` from the bitmap through the table: width x height grey bytes, or
// (colour) three planes of width x height bytes, red, green then blue. A colour pixel
// becomes grey as the integer mean of its three table values; a grey pixel fills all
// three planes. The bitmap is not changed. False for an empty bitmap; the caller sizes
// the buffer.
bool BitmapToPixels(const PrintLUT& lut, const QImage& bitmap, uint8_t* buffer, bool colour);

}  // namespace vrk
