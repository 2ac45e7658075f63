// A whole repaint of a six-cell viewer on one core: six 512 x 512 CT frames rendered with
// their window into 640 x 540 colour bitmaps (a 1920 x 1080 screen in three by two),
// each with its overlay texts (second level) and a few annotations: a length, an angle,
// a rectangle and an ellipse region, and a text.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "display/canvas.h"
#include "display/measurements.h"
#include "display/numeric_locale.h"
#include "display/presentation.h"

namespace {

struct Cell {
  std::unique_ptr<vrk::TImages> image;
  vrk::DCMPresentation state;
  QImage bitmap{640, 540, vrk::kColourFormat};
};

std::unique_ptr<vrk::TImages> CtFrame(int seed) {
  auto image = std::make_unique<vrk::TImages>();
  image->rows = image->columns = 512;
  image->bitsAllocated = image->bitsStored = 16;
  image->pixelRepresentation = 1;
  image->modality = "CT";
  image->patientName = "DOE^JOHN";
  image->patientID = "123456";
  image->patientAge = "045Y";
  image->patientSex = "M";
  image->studyDescription = "CT HEAD WITHOUT CONTRAST";
  image->seriesDescription = "AXIAL 5mm";
  image->institutionName = "General Hospital";
  image->studyDate = "20240131";
  image->acquisitionTime = "093015";
  image->imageOrientation = "1\\0\\0\\0\\1\\0";
  image->pixelSpacing[0] = image->pixelSpacing[1] = 0.5f;
  image->seriesNumber = 2, image->instanceNumber = seed;
  image->kvp = 120, image->exposureTime = 1000, image->tubeCurrent = 250, image->sliceThickness = 5;
  vrk::FrameRecord frame(512 * 512 * 2);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      double r = std::hypot(x - 256.0, y - 256.0);
      int v = r < 200 ? 40 + static_cast<int>(30 * std::sin((x + seed) / 9.0)) : (r < 215 ? 1200 : -1000);
      auto word = static_cast<uint16_t>(v);
      frame[2 * (y * 512 + x)] = static_cast<uint8_t>(word);
      frame[2 * (y * 512 + x) + 1] = static_cast<uint8_t>(word >> 8);
    }
  image->LFrames.push_back(std::move(frame));
  image->Normalizar(0);
  return image;
}

// Six cells fitted to their bitmaps, each with a rectangle and an ellipse region, and
// with `full` a length, an angle and a text besides.
std::vector<Cell> Cells(bool full) {
  std::vector<Cell> cells(6);
  int seed = 0;
  for (Cell& cell : cells) {
    cell.image = CtFrame(++seed);
    cell.state.image = cell.image.get();
    Statistics(cell.state, 640, 540);
    cell.state.windowWidth = 400;
    cell.state.windowLevel = 40;
    AddShape(cell.state, cell.bitmap, 200, 250, 280, 320, 0, 0, vrk::Annotation::kRectangle);
    AddShape(cell.state, cell.bitmap, 350, 300, 450, 380, 0, 0, vrk::Annotation::kEllipse);
    if (!full) continue;
    AddLength(cell.state, cell.bitmap, 100, 100, 300, 150, 0, 0);
    AddAngle(cell.state, cell.bitmap, 400, 100, 450, 200, 550, 120, 0, 0);
    AddText(cell.state, cell.bitmap, 120, 420, 0, 0, "lesion");
  }
  return cells;
}

void Repaint(Cell& cell) {
  Render(cell.state, cell.bitmap, 0, 0, 0);
  DrawAnnotations(cell.state, cell.bitmap, 0, 0);
  DrawOverlay(cell.state, cell.bitmap, 0, true);
}

void BM_RepaintSixCells(benchmark::State& state) {
  std::vector<Cell> cells = Cells(true);
  for (auto _ : state) {
    for (Cell& cell : cells) Repaint(cell);
    benchmark::DoNotOptimize(cells.front().bitmap.constBits());
  }
}
BENCHMARK(BM_RepaintSixCells)->Unit(benchmark::kMillisecond);

// The same repaint with the regions moved every time, so that their statistics are
// computed at every repaint (a region being dragged).
void BM_RepaintSixCellsDraggingRegions(benchmark::State& state) {
  std::vector<Cell> cells = Cells(false);
  int step = 0;
  for (auto _ : state) {
    const int d = (step++ % 2) ? 1 : -1;
    for (Cell& cell : cells) {
      for (auto& a : cell.state.annotations) a->moving = true;
      UpdateMeasurements(cell.state, cell.bitmap, d, d, 0, 0);
      Repaint(cell);
    }
    benchmark::DoNotOptimize(cells.front().bitmap.constBits());
  }
}
BENCHMARK(BM_RepaintSixCellsDraggingRegions)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
