// Rasters on one core: a 512 x 512 16-bit CT frame into 1024 x 1024 with a new window on
// every call (dragging the window), a 3000 x 3000 DX frame into 1920 x 1080, the automatic
// window of a 3000 x 3000 frame, and a plain copy of the same bytes as the floor to
// compare against.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/decoded_image.h"
#include "display/image_display.h"

namespace {

std::unique_ptr<vrk::TImages> Frame(uint16_t size, const char* modality, bool isSigned) {
  auto image = std::make_unique<vrk::TImages>();
  image->rows = image->columns = size;
  image->bitsAllocated = 16;
  image->bitsStored = 16;
  image->pixelRepresentation = isSigned ? 1 : 0;
  image->modality = modality;
  vrk::FrameRecord frame(size_t{size} * size * 2);
  for (size_t y = 0; y < size; ++y)
    for (size_t x = 0; x < size; ++x) {
      double r = std::hypot(double(x) - size / 2.0, double(y) - size / 2.0) / size;
      int v = isSigned ? static_cast<int>(1000 * std::cos(12 * r) - 200 * r) : static_cast<int>(2000 + 1500 * std::sin(9 * r));
      uint16_t word = static_cast<uint16_t>(v);
      frame[2 * (y * size + x)] = static_cast<uint8_t>(word);
      frame[2 * (y * size + x) + 1] = static_cast<uint8_t>(word >> 8);
    }
  image->LFrames.push_back(std::move(frame));
  image->Normalizar(0);
  return image;
}

void BM_ZoomMat_CT512_To1024_NewWindow(benchmark::State& state) {
  auto image = Frame(512, "CT", true);
  vrk::ImageDisplay display;
  display.scale = 0.5;
  display.AllocGray(1024, 1024, 0);
  int step = 0;
  for (auto _ : state) {
    display.windowWidth = 400 + (step % 50);
    display.windowLevel = 40 + (step++ % 30);
    display.ZoomMat(*image, 0, 0, 0);
    benchmark::DoNotOptimize(display.raster.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ZoomMat_CT512_To1024_NewWindow)->Unit(benchmark::kMillisecond);

void BM_ZoomMat_DX3000_To1920x1080(benchmark::State& state) {
  auto image = Frame(3000, "DX", false);
  vrk::ImageDisplay display;
  display.scale = 3000.0 / 1080;
  display.windowWidth = 3000;
  display.windowLevel = 2000;
  display.AllocGray(1920, 1080, 0);
  for (auto _ : state) {
    display.ZoomMat(*image, 0, 0, 0);
    benchmark::DoNotOptimize(display.raster.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_ZoomMat_DX3000_To1920x1080)->Unit(benchmark::kMillisecond);

void BM_AutoWindow_DX3000(benchmark::State& state) {
  auto image = Frame(3000, "DX", false);
  vrk::ImageDisplay display;
  for (auto _ : state) {
    display.AutoWindow(*image, 0);
    benchmark::DoNotOptimize(display.windowWidth);
  }
  state.SetItemsProcessed(state.iterations() * 3000 * 3000);
}
BENCHMARK(BM_AutoWindow_DX3000)->Unit(benchmark::kMillisecond);

// The floor: copying the raster's bytes (1024 x 1024 and 1920 x 1080) and reading the
// 3000 x 3000 frame's bytes once.
void BM_Copy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_Copy)->Arg(1024 * 1024)->Arg(1920 * 1080)->Arg(3000 * 3000 * 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
