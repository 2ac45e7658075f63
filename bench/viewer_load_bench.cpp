// The viewer's loaders, measured on generated files (plain program; prints its figures):
//   - time from the open call (a series load queued) to the first image displayable and
//     its raster built for a 960 x 540 cell: a 512 x 512 CT series uncompressed and in
//     JPEG Lossless, a 2,500 x 2,000 JPEG 2000 mammogram, and a study of 20 series whose
//     thumbnails are queued at the same moment; p50 and p95 over the runs. The viewer is
//     woken by the load at that moment (vrk_viewer_bench measures the whole window);
//   - cine in 2 x 3: frames a second when every step re-renders the six cells;
//   - the mammogram's stages on the calling thread, wall and CPU time: header, frame read
//     and decode, normalisation, raster; and its 100 x 100 thumbnail, decoded whole and
//     at the size shown;
//   - peak resident memory after loading a series of 1,000 CT images (512 x 512).
// Usage: vrk_viewer_load_bench [runs=20] [images-for-memory=1000]
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dcm_obj.h"
#include "core/dcm_tag.h"
#include "core/frame_reader.h"
#include "display/image_display.h"
#include "display/numeric_locale.h"
#include "workstation/viewer/series_loader.h"
#include "workstation/viewer/thumbs_loader.h"
#include "workstation/viewer/viewer_timers.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Doubles as the syntax in which WriteImage builds each data set, so asking for it means no
// conversion at all.
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kJ2kLossless = "1.2.840.10008.1.2.4.90";

// A grey 16-bit image with a smooth pattern (compresses like a real one), in `syntax`.
bool WriteImage(const std::string& path, const std::string& sop, uint16_t rows, uint16_t columns,
                const std::string& syntax, const std::string& sopClass, int seed) {
  vrk::DcmObj ds;
  // The data set starts as explicit VR little-endian whatever `syntax` asks for, because the
  // pixels below are laid out uncompressed. ConvertTransferSyntax changes the form at the end.
  ds.transferSyntax = kExplicit;
  ds.explicitVR = true;
  ds.SetTag(0x0008, 0x0016, sopClass);
  ds.SetTag(0x0008, 0x0018, sop);
  ds.SetTag(0x0008, 0x0060, "CT");
  ds.SetTag(0x0020, 0x000D, "1.2.826.0.1.3680043.9.9");
  ds.SetTag(0x0020, 0x000E, "1.2.826.0.1.3680043.9.9.1");
  // Group 0028 numbers go in as binary US elements, unlike the text values set through SetTag.
  auto us = [&](uint16_t e, uint16_t v) { ds.InsertTag(std::make_unique<vrk::DcmTag>(vrk::DcmTag::FromUS(0x0028, e, v))); };
  us(0x0002, 1);
  ds.SetTag(0x0028, 0x0004, "MONOCHROME2");
  us(0x0010, rows);
  us(0x0011, columns);
  us(0x0100, 16);
  // 12 bits stored in 16 allocated, so the high bit is 11 (12 - 1) and the values are unsigned.
  // The mask 0x0FFF in the pixel loop has to agree with these three elements.
  us(0x0101, 12);
  us(0x0102, 11);
  us(0x0103, 0);
  ds.SetTag(0x0028, 0x1050, "1000");
  ds.SetTag(0x0028, 0x1051, "2000");
  std::vector<uint8_t> pixels(size_t{rows} * columns * 2);
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < columns; ++x) {
      // For x = 10, y = 20, seed = 1 this is 137 % 4096 + 200 % 97 = 137 + 6 = 143. The sum can
      // reach 4095 + 96 = 4191, and the mask brings that back into 12 bits as 95.
      const auto v = static_cast<uint16_t>(((x * 3 + y * 5 + seed * 7) % 4096 + (x * y) % 97) & 0x0FFF);
      // Low byte first, to match the little-endian syntax declared above.
      pixels[2 * (y * columns + x)] = static_cast<uint8_t>(v);
      pixels[2 * (y * columns + x) + 1] = static_cast<uint8_t>(v >> 8);
    }
  ds.InsertTag(std::make_unique<vrk::DcmTag>(0x7FE0, 0x0010, static_cast<uint32_t>(pixels.size()), pixels.data(), "OW"));
  // A failed conversion returns before Save, so no file is left under a name that MakeFixture
  // would later take as finished.
  if (syntax != kExplicit && !ds.ConvertTransferSyntax(syntax)) return false;
  return ds.Save(path, sopClass, sop);
}

struct Fixture {
  std::vector<std::vector<std::string>> series;  // files per series
};

Fixture MakeFixture(const fs::path& folder, int seriesCount, int images, uint16_t rows, uint16_t columns,
                    const std::string& syntax, const std::string& sopClass) {
  // A file already at its path is kept without a look at its content. After a change to the size,
  // the syntax or the pattern, the folder must be new or emptied for the change to take effect.
  fs::create_directories(folder);
  Fixture fixture;
  for (int s = 0; s < seriesCount; ++s) {
    fixture.series.emplace_back();
    for (int i = 0; i < images; ++i) {
      // The UID counts images from 1 and the file name from 0: series 0, image 0 ends in ".0.1"
      // and is stored as "0_0.dcm".
      const std::string sop = "1.2.826.0.1.3680043.9.9.1." + std::to_string(s) + "." + std::to_string(i + 1);
      const std::string path = (folder / (std::to_string(s) + "_" + std::to_string(i) + ".dcm")).string();
      // The image index is the seed, so images within a series differ, while image i has the same
      // pixels in each series of the fixture.
      if (!fs::exists(path) && !WriteImage(path, sop, rows, columns, syntax, sopClass, i)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
      }
      fixture.series.back().push_back(path);
    }
  }
  return fixture;
}

std::shared_ptr<vrk::DCMStudy> StudyOf(const Fixture& fixture) {
  // Only UIDs, numbers and file names are filled in. Headers and pixels are left to the loaders,
  // which is why each timed run asks for a new study instead of sharing a loaded one.
  auto study = std::make_shared<vrk::DCMStudy>();
  for (size_t s = 0; s < fixture.series.size(); ++s) {
    auto series = std::make_unique<vrk::DCMSeries>();
    series->SeriesInstanceUID = "1.2.826.0.1.3680043.9.9.1." + std::to_string(s);
    series->SeriesNumber = std::to_string(s + 1);
    for (const auto& file : fixture.series[s]) {
      auto image = std::make_unique<vrk::TImages>();
      image->fileName = file;
      series->Images.push_back(std::move(image));
    }
    study->Series.push_back(std::move(series));
  }
  return study;
}

// Open call to the first image rendered into a 960 x 540 cell, in ms.
double TimeToFirstImage(const Fixture& fixture, bool thumbnails) {
  vrk::LoaderPool pool;
  auto study = StudyOf(fixture);
  auto loaderSignals = std::make_shared<vrk::LoaderSignals>();
  // The pool and the study are built before the clock starts, so their cost stays out of the
  // figure.
  const auto start = Clock::now();
  vrk::CargaSeriesThread::Start(pool, study, *study->Series[0], loaderSignals);
  if (thumbnails)
    for (const auto& series : study->Series)
      vrk::CargaThumbsThread::Start(pool, study, *series, 100, [](const QImage&) {});
  // The loop below polls every 200 microseconds or so, which bounds the precision of the figure.
  // The acquire load keeps the reads of `first` that follow from moving ahead of the flag.
  const vrk::TImages& first = *study->Series[0]->Images[0];
  while (!first.loaded.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  vrk::ImageDisplay display;
  display.AllocGray(960, 540, 0);
  // Image pixels per cell pixel. The larger ratio wins so that the whole image fits: 2,000 x 2,500
  // gives max(2.08, 4.63) = 4.63, and 512 x 512 gives max(0.53, 0.95) = 0.95.
  display.scale = std::max(first.columns / 960.0, first.rows / 540.0);
  display.windowWidth = 2000;
  display.windowLevel = 1000;
  display.ZoomMat(first, 0, 0, 0);
  // Read before the pool is stopped, since the rest of the series may still be loading and is not
  // part of the time to the first image.
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  pool.CancelAndWait(std::chrono::seconds(60));
  return ms;
}

void Report(const char* name, const Fixture& fixture, int runs, bool thumbnails) {
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) times.push_back(TimeToFirstImage(fixture, thumbnails));
  // The percentiles are picked by index from the sorted times, so `runs` must be at least 1. With
  // 20 runs p50 is times[10], the 11th smallest, and p95 is times[19], the largest.
  std::sort(times.begin(), times.end());
  const double p50 = times[times.size() / 2];
  const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  std::printf("%-44s first image p50 %7.1f ms  p95 %7.1f ms\n", name, p50, p95);
}

void Cine(const Fixture& fixture) {
  vrk::LoaderPool pool;
  auto study = StudyOf(fixture);
  auto loaderSignals = std::make_shared<vrk::LoaderSignals>();
  vrk::CargaSeriesThread::Start(pool, study, *study->Series[0], loaderSignals);
  // Waiting for the loads first leaves only rendering inside the timed loop.
  pool.WaitIdle(std::chrono::minutes(5));
  const auto& images = study->Series[0]->Images;
  std::vector<vrk::ImageDisplay> cells(6);
  for (auto& cell : cells) {
    cell.AllocGray(640, 540, 0);
    // 512 rows fill the cell's height of 540. The image is then 540 wide and fits in the 640
    // columns.
    cell.scale = 512.0 / 540.0;
    cell.windowWidth = 2000;
    cell.windowLevel = 1000;
  }
  size_t current = 0;
  const int steps = 300;
  const auto start = Clock::now();
  for (int step = 0; step < steps; ++step) {
    const vrk::CineStep next = vrk::NextCineStep(*images[current], 0);
    // The step decides whether to move on, but the six cells are rendered either way.
    if (next.nextImage) current = (current + 1) % images.size();
    // The cells show consecutive images and wrap round: at image 98 of 100 they hold 98, 99, 0, 1,
    // 2 and 3.
    for (size_t c = 0; c < cells.size(); ++c) cells[c].ZoomMat(*images[(current + c) % images.size()], 0, 0, 0);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A frame here is one step of all six cells, so 300 steps in 2 seconds print as 150 frames/s
  // although 1,800 rasters were made.
  std::printf("%-44s %7.1f frames/s (six 640 x 540 cells a step, one thread)\n", "cine 2x3, 512x512 CT", steps / seconds);
}

double CpuMs() {
  timespec now{};
  // Sums the CPU time of all threads of the process, so a stage that decodes in parallel can show
  // more CPU than wall time.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Where the time to the first image goes: each stage of one load, on this thread (the
// decoder's own threads count in the CPU time).
void Stages(const char* name, const std::string& file, int runs) {
  double wall[4] = {}, cpu[4] = {};
  for (int r = 0; r < runs; ++r) {
    vrk::TImages image;
    image.fileName = file;
    // Five marks bound four stages: stage i runs from mark i to mark i + 1.
    double t[5], c[5];
    auto mark = [&](int i) {
      t[i] = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
      c[i] = CpuMs();
    };
    mark(0);
    vrk::DcmObj header;
    int64_t offset = 0;
    vrk::GetDICOMHeader(file, header, offset);
    // The offset comes out of the header read and is set on the image before LoadFrame, so the
    // steps up to mark(1) must keep their order.
    image.pixelDataOffset = offset;
    image.Read(header);
    mark(1);
    image.LoadFrame(0);
    mark(2);
    image.Normalizar(0);
    mark(3);
    // Creating the display and its grey buffer counts towards the raster stage.
    vrk::ImageDisplay display;
    display.AllocGray(960, 540, 0);
    display.scale = std::max(image.columns / 960.0, image.rows / 540.0);
    display.windowWidth = 2000;
    display.windowLevel = 1000;
    display.ZoomMat(image, 0, 0, 0);
    mark(4);
    for (int i = 0; i < 4; ++i) {
      wall[i] += t[i + 1] - t[i];
      cpu[i] += c[i + 1] - c[i];
    }
  }
  const char* stage[4] = {"header", "read+decode", "normalise", "raster 960x540"};
  for (int i = 0; i < 4; ++i)
    std::printf("%-28s %-16s wall %7.1f ms  cpu %7.1f ms (mean of %d)\n", name, stage[i], wall[i] / runs,
                cpu[i] / runs, runs);
  double previewWall = 0, previewCpu = 0;
  bool previewed = true;
  for (int r = 0; r < runs; ++r) {
    vrk::TImages image;
    image.fileName = file;
    vrk::DcmObj header;
    int64_t offset = 0;
    vrk::GetDICOMHeader(file, header, offset);
    image.pixelDataOffset = offset;
    image.Read(header);
    // The header is read before the clock starts, so the preview figure leaves out a stage that
    // the table above lists separately.
    const auto t0 = Clock::now();
    const double c0 = CpuMs();
    // LoadPreviewFrame stands first in the chain so that an earlier failure cannot short-circuit
    // the decode being timed. One failed run keeps the flag false to the end.
    previewed = image.LoadPreviewFrame(vrk::kPreviewSide) && image.preview && previewed;
    previewWall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    previewCpu += CpuMs() - c0;
  }
  std::printf("%-28s %-16s wall %7.1f ms  cpu %7.1f ms (read, decode, enlarge, normalise)%s\n", name, "preview",
              previewWall / runs, previewCpu / runs, previewed ? "" : " NOT A PREVIEW");
}

// The mammogram's thumbnail as the thumbnail loader draws it (decoded at the size shown)
// and drawn from the whole frame.
void ThumbnailTimes(const char* name, const Fixture& fixture, int runs) {
  auto study = StudyOf(fixture);
  const std::string file = fixture.series[0][0];
  double shownWall = 0, shownCpu = 0, wholeWall = 0, wholeCpu = 0;
  for (int r = 0; r < runs; ++r) {
    QImage bitmap(100, 100, QImage::Format_RGB888);
    auto t0 = Clock::now();
    double c0 = CpuMs();
    vrk::GetThumbnail(*study->Series[0], bitmap);
    shownWall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    shownCpu += CpuMs() - c0;
    t0 = Clock::now();
    c0 = CpuMs();
    // The display and the header are made inside the timed part, and CreateBMP is given the file
    // name, not an image loaded earlier. The scale is 2,000 columns over 100, or 20.
    vrk::ImageDisplay display;
    vrk::DcmObj header;
    display.CreateBMP(header, bitmap, file, 2000.0 / 100, 0, 0, 0);
    wholeWall += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    wholeCpu += CpuMs() - c0;
  }
  std::printf("%-28s thumbnail at the size shown wall %7.1f ms cpu %7.1f ms; decoded whole wall %7.1f ms cpu %7.1f ms\n",
              name, shownWall / runs, shownCpu / runs, wholeWall / runs, wholeCpu / runs);
}

long PeakResidentKb() {
  // The kernel's line looks like "VmHWM:   123456 kB". substr(6) drops the label, and stol skips
  // the blanks and stops at the unit. Without such a line the result is -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  // The 0 keeps a platform already set in the environment. This must come before QGuiApplication,
  // which chooses its platform plugin when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  // Called after the application object exists, because on Unix its constructor applies the user's
  // locale.
  vrk::KeepNumbersInTheCLocale();
  // atoi gives 0 for text that is no number, and max raises that to 1, so Report never indexes an
  // empty list.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const int memoryImages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  const fs::path root = fs::temp_directory_path() / "vrk-viewer-load-bench";
  std::printf("cores: %u\n", std::thread::hardware_concurrency());

  const Fixture ct = MakeFixture(root / "ct", 1, 100, 512, 512, kExplicit, "1.2.840.10008.5.1.4.1.1.2");
  const Fixture ctJpeg = MakeFixture(root / "ctjpeg", 1, 100, 512, 512, kJpegLossless, "1.2.840.10008.5.1.4.1.1.2");
  const Fixture mg = MakeFixture(root / "mgj2k", 1, 1, 2500, 2000, kJ2kLossless, "1.2.840.10008.5.1.4.1.1.1.2");
  const Fixture study = MakeFixture(root / "study20", 20, 20, 512, 512, kExplicit, "1.2.840.10008.5.1.4.1.1.2");
  Report("512x512 CT series, uncompressed", ct, runs, false);
  Report("512x512 CT series, JPEG Lossless", ctJpeg, runs, false);
  Report("2500x2000 MG, JPEG 2000", mg, runs, false);
  // A quarter of the runs, at least one: 20 gives 5, and 3 gives 0, raised to 1.
  Stages("2500x2000 MG, JPEG 2000", mg.series[0][0], std::max(1, runs / 4));
  ThumbnailTimes("2500x2000 MG, JPEG 2000", mg, std::max(1, runs / 4));
  Report("20-series study, thumbnails queued", study, runs, true);
  Cine(ct);

  const Fixture big = MakeFixture(root / "ct1000", 1, memoryImages, 512, 512, kExplicit, "1.2.840.10008.5.1.4.1.1.2");
  // The peak never falls during the process, so this value already includes the benchmarks above.
  // The load shows in the second figure only as far as it exceeds them.
  const long before = PeakResidentKb();
  {
    vrk::LoaderPool pool;
    auto series = StudyOf(big);
    auto loaderSignals = std::make_shared<vrk::LoaderSignals>();
    const auto start = Clock::now();
    vrk::CargaSeriesThread::Start(pool, series, *series->Series[0], loaderSignals);
    pool.WaitIdle(std::chrono::minutes(10));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d-image CT series loaded in %.2f s, peak resident %ld MB (%ld MB before)\n", memoryImages, seconds,
                PeakResidentKb() / 1024, before / 1024);
  }
  fs::remove_all(root);
  return 0;
}
