// The samplers of ImageDisplay: origin and step in 1/256 source pixel, bilinear weights
// in 8 bits, and the window mapping t = (v - level) x 255 / width + 127 through a table
// built once per call.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/log_writer.h"
#include "display/image_display.h"

namespace vrk {

namespace {

// The source index and the fraction (0..255) of each raster position along one axis;
// the positions inside the frame form one run [begin, end) (the step is not negative).
struct Axis {
  std::vector<int32_t> index;
  std::vector<int32_t> fraction;
  int32_t begin = 0, end = 0;
};

// Positions k = 0 .. count - 2 sample origin x 256 + step x k; those at or below 0, or at
// or beyond (size - 1) x 256, are left out (the last raster row and column are never
// computed).
Axis BuildAxis(int64_t origin, int64_t step, int32_t count, int32_t size) {
  Axis axis;
  const int32_t n = std::max(count - 1, 0);
  axis.index.resize(static_cast<size_t>(n));
  axis.fraction.resize(static_cast<size_t>(n));
  const int64_t limit = (int64_t{size} - 1) * 256;
  axis.begin = n;
  axis.end = n;
  bool inside = false;
  for (int32_t k = 0; k < n; ++k) {
    int64_t position = origin * 256 + step * k;
    bool valid = position > 0 && position < limit;
    if (valid) {
      axis.index[static_cast<size_t>(k)] = static_cast<int32_t>(position >> 8);
      axis.fraction[static_cast<size_t>(k)] = static_cast<int32_t>(position & 255);
      if (!inside) axis.begin = k;
      inside = true;
      axis.end = k + 1;
    }
  }
  if (!inside) axis.begin = axis.end = 0;
  return axis;
}

// The origin of the sampling: (size - raster size x scale) / 2 - scale x pan, truncated,
// held within a range where the fixed-point positions cannot overflow.
int64_t Origin(int32_t size, int32_t rasterSize, double scale, int32_t pan) {
  double origin = (size - rasterSize * scale) / 2 - scale * pan;
  return static_cast<int64_t>(std::clamp(origin, -1e12, 1e12));
}

struct Sampling {
  Axis rows, columns;
  bool valid = false;
};

Sampling Plan(const ImageDisplay& display, const TImages& image, int32_t panX, int32_t panY) {
  Sampling plan;
  if (!(display.scale > 0) || !std::isfinite(display.scale) || display.scale > 1e6) return plan;
  const int64_t step = static_cast<int64_t>(display.scale * 256);
  plan.columns = BuildAxis(Origin(image.columns, display.width, display.scale, panX), step, display.width, image.columns);
  plan.rows = BuildAxis(Origin(image.rows, display.height, display.scale, panY), step, display.height, image.rows);
  plan.valid = true;
  return plan;
}

int32_t MapValue(int64_t v, int64_t level, int64_t width, bool inverted) {
  int64_t t = (inverted ? level - v : v - level) * 255 / width + 127;
  return static_cast<int32_t>(std::clamp<int64_t>(t, 0, 255));
}

// The window table of the values low .. low + count - 1. Beyond a window width of the
// level every value maps to the same end, so only the values within it are divided.
std::vector<uint8_t> WindowTable(int32_t low, int32_t count, int32_t level, int32_t width, bool inverted) {
  std::vector<uint8_t> table(static_cast<size_t>(count));
  const int64_t reach = std::abs(int64_t{width});
  const int64_t first = std::max<int64_t>(low, level - reach), last = std::min<int64_t>(int64_t{low} + count - 1, level + reach);
  if (first > last) {  // the whole range lies on one side of the window
    std::fill(table.begin(), table.end(), static_cast<uint8_t>(MapValue(low, level, width, inverted)));
    return table;
  }
  std::fill(table.begin(), table.begin() + (first - low), static_cast<uint8_t>(MapValue(first - 1, level, width, inverted)));
  for (int64_t v = first; v <= last; ++v) table[static_cast<size_t>(v - low)] = static_cast<uint8_t>(MapValue(v, level, width, inverted));
  std::fill(table.begin() + (last - low + 1), table.end(), static_cast<uint8_t>(MapValue(last + 1, level, width, inverted)));
  return table;
}

// The 256-entry table of 8-bit and colour samples: inverted images take 255 - t.
std::vector<uint8_t> ByteTable(int32_t level, int32_t width, bool inverted) {
  std::vector<uint8_t> table(256);
  for (int i = 0; i < 256; ++i) {
    int32_t t = MapValue(i, level, width, false);
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(inverted ? 255 - t : t);
  }
  return table;
}

uint8_t* RasterRow(ImageDisplay& display, int32_t row) {
  return display.raster.data() + size_t(row) * display.width * (display.colourRaster ? 3 : 1);
}

// One mapped byte into a raster pixel: once for grey, three times for colour.
inline void Put(uint8_t* out, int32_t j, bool colour, uint8_t value) {
  if (colour) {
    out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = value;
  } else {
    out[j] = value;
  }
}

// 16-bit frames: each source row the raster needs is blended horizontally once, H = 256 x
// left + fx x (right - left) (exact in 32 bits), and kept while the raster rows that fall
// between it and the next source row use it; each raster pixel then blends its two rows
// vertically. The bilinear sum P00 x 65536 + 256 (fx (P01 - P00) + fy (P10 - P00)) + fx fy
// (P00 + P11 - P01 - P10) is the same term by term in either order, and its floor / 65536
// (toward minus infinity) is taken in 32 bits: with H = 256 q + r (0 <= r < 256),
// floor((Ht (256 - fy) + Hb fy) / 65536) = (qt (256 - fy) + qb fy + ((rt (256 - fy) + rb fy) >> 8)) >> 8.
template <typename Sample>
void BlendRow(const uint8_t* source, const Axis& columns, int32_t* __restrict out) {
  const int32_t* __restrict index = columns.index.data();
  const int32_t* __restrict fraction = columns.fraction.data();
  for (int32_t j = columns.begin; j < columns.end; ++j) {
    Sample a, b;
    std::memcpy(&a, source + 2 * size_t(index[j]), 2);
    std::memcpy(&b, source + 2 * size_t(index[j]) + 2, 2);
    out[j] = int32_t{a} * 256 + fraction[j] * (int32_t{b} - int32_t{a});
  }
}

// The vertical blend of one raster row into table indices, in a loop of plain 32-bit
// arithmetic that the compiler vectorizes (with AVX2 where the processor has it).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void VerticalBlend(const int32_t* __restrict top, const int32_t* __restrict bottom, int32_t fy, int32_t count,
                   int32_t* __restrict out) {
  const int32_t gy = 256 - fy;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t t = top[j], b = bottom[j];
    out[j] = ((t >> 8) * gy + (b >> 8) * fy + (((t & 255) * gy + (b & 255) * fy) >> 8)) >> 8;
  }
}

template <typename Sample, bool kColour>
void Sample16(ImageDisplay& display, const TImages& image, const Sampling& plan, const uint8_t* frame,
              const std::vector<uint8_t>& table, int32_t low) {
  if (plan.columns.begin >= plan.columns.end) return;
  const size_t stride = 2 * size_t{image.columns};
  // Two cached horizontal blends, keyed by their source row.
  std::vector<int32_t> cache[2] = {std::vector<int32_t>(plan.columns.index.size()),
                                   std::vector<int32_t>(plan.columns.index.size())};
  int32_t cachedRow[2] = {-1, -1};
  auto blended = [&](int32_t y) -> const int32_t* {
    for (int k = 0; k < 2; ++k)
      if (cachedRow[k] == y) return cache[k].data();
    const int k = cachedRow[0] == y - 1 ? 1 : 0;  // keep the row above, reuse the other
    BlendRow<Sample>(frame + stride * size_t(y), plan.columns, cache[k].data());
    cachedRow[k] = y;
    return cache[k].data();
  };
  std::vector<int32_t> values(plan.columns.index.size());
  const uint8_t* __restrict lookup = table.data() - low;
  for (int32_t i = plan.rows.begin; i < plan.rows.end; ++i) {
    const int32_t y = plan.rows.index[size_t(i)], fy = plan.rows.fraction[size_t(i)];
    const int32_t* __restrict top = blended(y);
    const int32_t* __restrict bottom = blended(y + 1);
    const int32_t begin = plan.columns.begin, count = plan.columns.end - begin;
    VerticalBlend(top + begin, bottom + begin, fy, count, values.data());
    uint8_t* __restrict out = RasterRow(display, i) + (kColour ? 3 : 1) * size_t(begin);
    const int32_t* __restrict value = values.data();
    for (int32_t j = 0; j < count; ++j) {
      const uint8_t mapped = lookup[value[j]];
      if constexpr (kColour) {
        out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = mapped;
      } else {
        out[j] = mapped;
      }
    }
  }
}

}  // namespace

void ImageDisplay::Zoom16(const TImages& image, int32_t panX, int32_t panY, uint32_t frame) {
  Sampling plan = Plan(*this, image, panX, panY);
  if (!plan.valid) return;
  const bool isSigned = image.signedSamples;
  const int32_t low = isSigned ? -32768 : 0;
  std::vector<uint8_t> table;
  if (image.voiLutPresent && image.voiLut) {
    // The VOI LUT between the modality values and the window: one composed table.
    const std::vector<uint8_t> output = WindowTable(0, 65536, windowLevel, windowWidth, image.inverted);
    table.resize(65536);
    for (int32_t v = low; v < low + 65536; ++v)
      table[size_t(v - low)] = output[size_t(std::clamp(image.VOIValue(v), 0, 65535))];
  } else {
    table = WindowTable(low, 65536, windowLevel, windowWidth, image.inverted);
  }
  const uint8_t* samples = image.LFrames[frame].data();
  if (isSigned && colourRaster)
    Sample16<int16_t, true>(*this, image, plan, samples, table, low);
  else if (isSigned)
    Sample16<int16_t, false>(*this, image, plan, samples, table, low);
  else if (colourRaster)
    Sample16<uint16_t, true>(*this, image, plan, samples, table, low);
  else
    Sample16<uint16_t, false>(*this, image, plan, samples, table, low);
}

namespace {

// The 8-bit bilinear blend of four stored bytes with 8-bit weights, in 32 bits.
inline int32_t Blend8(const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t step, int32_t fx, int32_t fy) {
  return (top[x] * (256 - fx) * (256 - fy) + top[x + step] * fx * (256 - fy) + bottom[x] * (256 - fx) * fy +
          bottom[x + step] * fx * fy) >> 16;
}

// Calls pixel(out row, j, top row, bottom row, source x, fx, fy) for every sampled raster
// pixel of a frame of `samplesPerPixel` bytes a pixel.
template <typename Pixel>
void ForEachSample(ImageDisplay& display, const Sampling& plan, const uint8_t* frame, size_t stride,
                   int32_t samplesPerPixel, Pixel pixel) {
  for (int32_t i = plan.rows.begin; i < plan.rows.end; ++i) {
    const int32_t fy = plan.rows.fraction[size_t(i)];
    const uint8_t* top = frame + stride * size_t(plan.rows.index[size_t(i)]);
    uint8_t* out = RasterRow(display, i);
    for (int32_t j = plan.columns.begin; j < plan.columns.end; ++j)
      pixel(out, j, top, top + stride, samplesPerPixel * plan.columns.index[size_t(j)],
            plan.columns.fraction[size_t(j)], fy);
  }
}

}  // namespace

void ImageDisplay::Zoom8(const TImages& image, int32_t panX, int32_t panY, uint32_t frame) {
  Sampling plan = Plan(*this, image, panX, panY);
  if (!plan.valid) return;
  const std::vector<uint8_t> table = ByteTable(windowLevel, windowWidth, image.inverted);
  const bool colour = colourRaster;
  ForEachSample(*this, plan, image.LFrames[frame].data(), image.columns, 1,
                [&](uint8_t* out, int32_t j, const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t fx,
                    int32_t fy) { Put(out, j, colour, table[size_t(Blend8(top, bottom, x, 1, fx, fy))]); });
}

void ImageDisplay::ZoomRGB(const TImages& image, int32_t panX, int32_t panY, uint32_t frame) {
  Sampling plan = Plan(*this, image, panX, panY);
  if (!plan.valid) return;
  const std::vector<uint8_t> table = ByteTable(windowLevel, windowWidth, image.inverted);
  const bool colour = colourRaster;
  ForEachSample(*this, plan, image.LFrames[frame].data(), size_t{image.columns} * 3, 3,
                [&](uint8_t* out, int32_t j, const uint8_t* top, const uint8_t* bottom, int32_t x, int32_t fx,
                    int32_t fy) {
                  uint8_t mapped[3];
                  for (int c = 0; c < 3; ++c) mapped[c] = table[size_t(Blend8(top, bottom, x + c, 3, fx, fy))];
                  if (colour)
                    std::memcpy(out + 3 * size_t(j), mapped, 3);
                  else
                    out[j] = static_cast<uint8_t>((mapped[0] + mapped[1] + mapped[2]) / 3);
                });
}

void ImageDisplay::ZoomMat(const TImages& image, int32_t panX, int32_t panY, uint32_t frame) {
  if (windowWidth == 0) {
    WriteLog("ERROR, ImageDisplay::ZoomMat, w==0");
    return;
  }
  try {
    Fill(0);
    // Only a frame that Normalizar made displayable, and that holds rows x columns x
    // samples x bytes, is read.
    if (raster.empty() || !image.FrameDrawable(frame)) return;
    if (image.colour)
      ZoomRGB(image, panX, panY, frame);
    else if (image.bitsAllocated == 8)
      Zoom8(image, panX, panY, frame);
    else
      Zoom16(image, panX, panY, frame);
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, ImageDisplay::ZoomMat, ") + e.what());
  }
}

}  // namespace vrk
