// The automatic window of 16-bit frames: a histogram of the samples, a threshold from
// their mean and spread, and the first and last well-filled bins by a class of modality.
#include <algorithm>
#include <cmath>
#include <vector>

#include "display/image_display.h"

namespace vrk {

namespace {

constexpr int32_t kBins = 64000;

int ModalityClass(const std::string& modality) {
  if (modality == "MR" || modality == "XA") return 1;
  if (modality == "CR" || modality == "DX") return 2;
  if (modality == "PX") return 3;
  return 0;
}

}  // namespace

int32_t WindowValue(float value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int32_t>(std::clamp<double>(value, -2147483647.0, 2147483647.0));
}

bool EstimateWindow(const TImages& image, uint32_t frame, bool fallbackWhenDark, int32_t& width, int32_t& level) {
  if (image.colour || image.bitsAllocated != 16 || !image.FrameDrawable(frame)) return false;
  const uint8_t* samples = image.LFrames[frame].data();
  const size_t count = size_t{image.rows} * image.columns;
  // Samples as the frame holds them (signed or not); negative values count as 0 and
  // values beyond the last bin in it. Sums are 64-bit: a 3000 x 3000 frame overflows 32.
  std::vector<uint32_t> histogram(kBins, 0);
  uint64_t sum = 0;
  for (size_t k = 0; k < count; ++k) {
    uint16_t word = static_cast<uint16_t>(samples[2 * k] | samples[2 * k + 1] << 8);
    int32_t value = image.signedSamples ? static_cast<int16_t>(word) : word;
    value = std::clamp(image.VOIValue(value), 0, kBins - 1);  // the values the window applies to
    ++histogram[size_t(value)];
    sum += static_cast<uint64_t>(value);
  }
  const uint64_t mean = count == 0 ? 0 : sum / count;
  const int modalityClass = ModalityClass(image.modality);
  int32_t low = 0, high = 256;
  if (!fallbackWhenDark || (count != 0 && mean != 0)) {
    double spread = 0;  // the sum of squared deviations, bin by bin
    for (int32_t b = 0; b < kBins; ++b)
      if (histogram[size_t(b)] != 0) spread += histogram[size_t(b)] * (b - double(mean)) * (b - double(mean));
    uint64_t threshold = mean;
    if (spread > 0 && count > 1) {
      double sd = std::sqrt(spread / double(count - 1));
      if (modalityClass == 1) threshold = static_cast<uint64_t>(double(mean) * 10 / sd);
      if (modalityClass == 0) threshold = static_cast<uint64_t>(double(mean) * 100 / sd);
    }
    low = 1;
    while (low < kBins - 1 && histogram[size_t(low)] < threshold) ++low;
    high = kBins - 1;
    while (high > 0 && histogram[size_t(high)] < threshold) --high;
    if (high < low) {
      // No bin reaches the threshold (a small or sparse frame): the searches crossed and
      // would give a negative width. The occupied range of the histogram serves instead.
      low = 0;
      while (low < kBins - 1 && histogram[size_t(low)] == 0) ++low;
      high = kBins - 1;
      while (high > low && histogram[size_t(high)] == 0) --high;
    }
  }
  width = high - low;
  switch (modalityClass) {
    case 0: level = (high + low) >> 2; break;
    case 2:
      level = (high + low) / 3;
      width = width * 2 / 3;
      break;
    default: level = (high + low) >> 1; break;
  }
  return true;
}

void ImageDisplay::AutoWindow(const TImages& image, uint32_t frame) {
  EstimateWindow(image, frame, false, windowWidth, windowLevel);
}

}  // namespace vrk
