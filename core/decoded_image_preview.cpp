// The preview of a large first frame: a reduced decode enlarged to the frame's geometry,
// shown until the full frame replaces it on the window thread.
#include <cstring>
#include <utility>

#include "core/decoded_image.h"
#include "core/log_writer.h"

namespace vrk {

namespace {

// Nearest-neighbour enlargement of `small` (rows x columns of `bytes` bytes a pixel) to
// the full size: every full pixel takes the reduced pixel that covers it.
FrameRecord Enlarge(const FrameRecord& small, uint32_t smallRows, uint32_t smallColumns, uint32_t rows,
                    uint32_t columns, size_t bytes) {
  FrameRecord out(size_t{rows} * columns * bytes);
  for (uint32_t y = 0; y < rows; ++y) {
    const size_t sy = uint64_t{y} * smallRows / rows;
    uint8_t* row = out.data() + size_t{y} * columns * bytes;
    for (uint32_t x = 0; x < columns; ++x) {
      const size_t sx = uint64_t{x} * smallColumns / columns;
      std::memcpy(row + size_t{x} * bytes, small.data() + (sy * smallColumns + sx) * bytes, bytes);
    }
  }
  return out;
}

}  // namespace

bool TImages::LoadPreviewFrame(uint32_t minSide) {
  const uint16_t fullRows = rows, fullColumns = columns;
  const uint64_t frameSize = FrameSize();
  if (!LFrames.empty() || frameSize == 0) return false;
  const bool decoded = LoadFrame(0, minSide);
  const uint16_t smallRows = rows, smallColumns = columns;
  rows = fullRows;
  columns = fullColumns;
  if (!decoded || LFrames.size() != 1) return false;
  preview = smallRows != fullRows || smallColumns != fullColumns;
  if (preview) {
    const size_t bytes = frameSize / (size_t{fullRows} * fullColumns);
    if (smallRows == 0 || smallColumns == 0 || LFrames[0].size() < size_t{smallRows} * smallColumns * bytes) {
      LFrames.clear();
      preview = false;
      return false;
    }
    LFrames[0] = Enlarge(LFrames[0], smallRows, smallColumns, fullRows, fullColumns, bytes);
  }
  Normalizar(0);
  return true;
}

void TImages::OfferFullFrame(FrameRecord frame) {
  std::lock_guard guard(fullFrameLock_);
  fullFrame_ = std::move(frame);
  fullFrameWaiting_.store(true, std::memory_order_release);
}

bool TImages::TakeFullFrame() {
  if (!preview || !fullFrameWaiting_.load(std::memory_order_acquire)) return false;
  std::lock_guard guard(fullFrameLock_);
  if (LFrames.empty() || fullFrame_.size() != LFrames[0].size()) {
    WriteLog("ERROR, TImages::TakeFullFrame, the full frame does not match its preview: " + fileName);
    fullFrameWaiting_.store(false, std::memory_order_relaxed);
    return false;
  }
  LFrames[0].swap(fullFrame_);
  FrameRecord().swap(fullFrame_);
  fullFrameWaiting_.store(false, std::memory_order_relaxed);
  preview = false;
  return true;
}

}  // namespace vrk
