// Printing's pixel work on one core: the print table over a one-box 14 x 17 inch colour
// film bitmap (2667 x 3238, 7.5 pixels a millimetre) in place and into the three
// colour planes of an image box N-SET; a 24-box film composed on a page of 1700 x 2337
// (a paper print); and the film PDF's picture at 6 pixels a millimetre (2133 x 2590)
// composed, compressed and wrapped as a PDF.
#include <benchmark/benchmark.h>

#include <vector>

#include "display/bitmap_helpers.h"
#include "print/film_box.h"
#include "print/jpeg_image.h"
#include "print/pdf_writer.h"
#include "print/print_lut.h"

namespace {

QImage Pattern(int width, int height, bool colour) {
  QImage image(width, height, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < image.bytesPerLine(); ++x) line[x] = static_cast<uchar>((x * 7 + y * 3) & 0xFF);
  }
  return image;
}

vrk::FilmBox Film(int rows, int columns, int boxWidth, int boxHeight) {
  vrk::FilmBox film;
  film.FilmRows = rows;
  film.FilmColumns = columns;
  film.Medium = "BLUE FILM";
  for (int n = 0; n < rows * columns; ++n) {
    film.Boxes[n].Bitmap = Pattern(boxWidth, boxHeight, n % 2 == 0);
    film.Boxes[n].Filled = true;
  }
  return film;
}

void BM_ApplyPrintLUT_Colour2667x3238(benchmark::State& state) {
  const vrk::PrintLUT lut = vrk::MakeGammaContrastLUT(1.3f, 2);
  QImage bitmap = Pattern(2667, 3238, true);
  for (auto _ : state) {
    vrk::ApplyPrintLUT(lut, bitmap);
    benchmark::DoNotOptimize(bitmap.constBits());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{2667} * 3238 * 3);
}
BENCHMARK(BM_ApplyPrintLUT_Colour2667x3238)->Unit(benchmark::kMillisecond);

void BM_BitmapToPixels_ColourPlanes2667x3238(benchmark::State& state) {
  const vrk::PrintLUT lut = vrk::MakeGammaContrastLUT(1.3f, 2);
  const QImage bitmap = Pattern(2667, 3238, true);
  std::vector<uint8_t> planes(size_t{2667} * 3238 * 3);
  for (auto _ : state) {
    vrk::BitmapToPixels(lut, bitmap, planes.data(), true);
    benchmark::DoNotOptimize(planes.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{2667} * 3238 * 3);
}
BENCHMARK(BM_BitmapToPixels_ColourPlanes2667x3238)->Unit(benchmark::kMillisecond);

void BM_Compose24BoxesOnPaperPage(benchmark::State& state) {
  vrk::FilmBox film = Film(6, 4, 512, 512);
  QImage page;
  for (auto _ : state) {
    vrk::CreateRGBBitmap(page, 1700, 2337, Qt::white);
    film.Compose(page);
    benchmark::DoNotOptimize(page.constBits());
  }
}
BENCHMARK(BM_Compose24BoxesOnPaperPage)->Unit(benchmark::kMillisecond);

void BM_FilmPDFPicture2133x2590(benchmark::State& state) {
  const vrk::FilmBox film = Film(2, 2, 1024, 1024);
  for (auto _ : state) {
    vrk::JpegImage picture;
    film.SaveJPEG(picture, 2133, 2590);
    vrk::PDFStream pdf;
    vrk::JPEG2PDF(picture, pdf);
    benchmark::DoNotOptimize(pdf.data());
  }
}
BENCHMARK(BM_FilmPDFPicture2133x2590)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
