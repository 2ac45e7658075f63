// Transfer-syntax conversion of a 16-bit CT held in memory: time per 512 x 512 frame to
// JPEG Lossless (first-order prediction) and to JPEG 2000 lossless, and back to explicit
// VR little endian (the decoding side); and the process's peak memory while a
// 1,000-frame object (256 x 256 x 16 bits, 125 MiB of pixel data) goes to JPEG Lossless.
//   vrk_conversion_bench [--benchmark_...]
// The memory case runs first, so that no earlier case has raised the peak; the peak is a
// high-water mark, so only a first run of it means anything (no repetitions). The
// JPEG 2000 cases (BM_J2k*) time the codec alone for frames of several sizes and
// numbers of the library's threads.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/j2k_codec.h"

namespace {

constexpr const char* kExplicit = "1.2.840.10008.1.2.1";
constexpr const char* kJpegLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kJ2kLossless = "1.2.840.10008.1.2.4.90";

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// A CT slice in stored values (HU + 1024, 12 bits): air around an elliptic body of soft
// tissue, two lungs, a spine and a table, with scanner noise of about 10 HU. `phase`
// moves the anatomy a little from frame to frame.
void FillSlice(uint16_t* out, int rows, int columns, int phase, std::mt19937& random) {
  std::normal_distribution<double> noise(0.0, 10.0);
  const double cy = rows * 0.5, cx = columns * 0.5;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      double u = (x - cx) / (0.42 * columns), v = (y - cy - 0.02 * phase) / (0.32 * rows);
      double hu = -1000;
      if (u * u + v * v < 1) {
        hu = 40 + 15 * std::sin(x * 0.05) * std::cos(y * 0.07);
        double lx = std::fabs(u) - 0.45, ly = v + 0.1;
        if (lx * lx / 0.06 + ly * ly / 0.25 < 1) hu = -820 + 30 * std::sin(x * 0.2 + phase);
        double sx = u, sy = v - 0.55;
        if (sx * sx + sy * sy < 0.012) hu = 700;
      }
      if (y > rows * 0.88 && y < rows * 0.9) hu = 200;  // the table
      double stored = std::clamp(hu + 1024 + noise(random), 0.0, 4095.0);
      out[static_cast<size_t>(y) * columns + x] = static_cast<uint16_t>(std::lround(stored));
    }
  }
}

std::vector<uint8_t> CtPixels(int rows, int columns, int frames) {
  std::vector<uint8_t> bytes(static_cast<size_t>(rows) * columns * 2 * frames);
  std::mt19937 random(20240611);
  std::vector<uint16_t> slice(static_cast<size_t>(rows) * columns);
  for (int f = 0; f < frames; ++f) {
    FillSlice(slice.data(), rows, columns, f % 50, random);
    uint8_t* frame = bytes.data() + static_cast<size_t>(f) * slice.size() * 2;
    for (size_t i = 0; i < slice.size(); ++i) {
      frame[2 * i] = static_cast<uint8_t>(slice[i]);
      frame[2 * i + 1] = static_cast<uint8_t>(slice[i] >> 8);
    }
  }
  return bytes;
}

void SetUS(vrk::DcmObj& ds, uint16_t element, uint16_t value) {
  ds.InsertTag(std::make_unique<vrk::DcmTag>(vrk::DcmTag::FromUS(0x0028, element, value)));
}

// An explicit VR little-endian CT data set that takes over `pixels` (no second copy).
vrk::DcmObj CtDataSet(std::vector<uint8_t> pixels, uint16_t rows, uint16_t columns, int frames) {
  vrk::DcmObj ds;
  ds.transferSyntax = kExplicit;
  ds.explicitVR = true;
  ds.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  ds.SetTag(0x0008, 0x0018, "1.2.826.0.1.3680043.2.1143.7");
  ds.SetTag(0x0008, 0x0060, "CT");
  SetUS(ds, 0x0002, 1);
  ds.SetTag(0x0028, 0x0004, "MONOCHROME2");
  if (frames > 1) ds.SetTag(0x0028, 0x0008, std::to_string(frames));
  SetUS(ds, 0x0010, rows);
  SetUS(ds, 0x0011, columns);
  SetUS(ds, 0x0100, 16);
  SetUS(ds, 0x0101, 12);
  SetUS(ds, 0x0102, 11);
  SetUS(ds, 0x0103, 0);
  ds.SetTag(0x0028, 0x1052, "-1024");
  ds.SetTag(0x0028, 0x1053, "1");
  vrk::DcmTag pixelData(0x7FE0, 0x0010, 0, nullptr, "OW");
  pixelData.length = static_cast<uint32_t>(pixels.size());
  pixelData.data = std::move(pixels);
  ds.Append(std::move(pixelData));
  return ds;
}

vrk::DcmObj Clone(const vrk::DcmObj& source) {
  vrk::DcmObj copy;
  copy.transferSyntax = source.transferSyntax;
  copy.explicitVR = source.explicitVR;
  copy.bigEndian = source.bigEndian;
  for (const auto& tag : source.tags) copy.Append(std::make_unique<vrk::DcmTag>(*tag));
  return copy;
}

uint64_t PixelBytes(const vrk::DcmObj& ds) {
  uint64_t total = 0;
  size_t index = ds.FindIndex(0x7FE0, 0x0010);
  for (size_t i = index; i < ds.Count(); ++i) total += ds.At(i).HasValue() ? ds.At(i).length : 0;
  return total;
}

const vrk::DcmObj& Slice512() {
  static const vrk::DcmObj ds = CtDataSet(CtPixels(512, 512, 1), 512, 512, 1);
  return ds;
}

// One 512 x 512 frame from explicit VR little endian to `target`.
void Encode(benchmark::State& state, const char* target) {
  const vrk::DcmObj& source = Slice512();
  uint64_t coded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    vrk::DcmObj ds = Clone(source);
    state.ResumeTiming();
    if (!ds.ConvertTransferSyntax(target)) state.SkipWithError("conversion refused");
    state.PauseTiming();
    coded = PixelBytes(ds);
    ds = vrk::DcmObj();  // freed outside the timing
    state.ResumeTiming();
  }
  state.counters["ratio"] = 512.0 * 512 * 2 / static_cast<double>(std::max<uint64_t>(coded, 1));
  state.SetItemsProcessed(state.iterations());  // frames
}

// The same frame coded for `target`, back to explicit VR little endian.
void Decode(benchmark::State& state, const char* target) {
  vrk::DcmObj coded = Clone(Slice512());
  if (!coded.ConvertTransferSyntax(target)) {
    state.SkipWithError("conversion refused");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    vrk::DcmObj ds = Clone(coded);
    state.ResumeTiming();
    if (!ds.ConvertTransferSyntax(kExplicit)) state.SkipWithError("conversion back refused");
    state.PauseTiming();
    ds = vrk::DcmObj();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PeakMemoryThousandFramesToJpegLossless(benchmark::State& state) {
  constexpr uint16_t kSide = 256;
  constexpr int kFrames = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    vrk::DcmObj ds = CtDataSet(CtPixels(kSide, kSide, kFrames), kSide, kSide, kFrames);
    const double before = PeakMiB();
    state.ResumeTiming();
    if (!ds.ConvertTransferSyntax(kJpegLossless)) state.SkipWithError("conversion refused");
    state.PauseTiming();
    const double after = PeakMiB();
    state.counters["object_MiB"] = kSide * kSide * 2.0 * kFrames / 1048576.0;
    state.counters["peak_before_MiB"] = before;
    state.counters["peak_after_MiB"] = after;
    state.counters["conversion_MiB"] = after - before;  // what the conversion added at most
    state.counters["coded_MiB"] = PixelBytes(ds) / 1048576.0;
    ds = vrk::DcmObj();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// First: the peak of the process is not yet raised by anything but the object itself.
BENCHMARK(BM_PeakMemoryThousandFramesToJpegLossless)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Ct512ToJpegLossless(benchmark::State& state) { Encode(state, kJpegLossless); }
BENCHMARK(BM_Ct512ToJpegLossless)->Unit(benchmark::kMillisecond);

void BM_Ct512ToJpeg2000Lossless(benchmark::State& state) { Encode(state, kJ2kLossless); }
BENCHMARK(BM_Ct512ToJpeg2000Lossless)->Unit(benchmark::kMillisecond);

void BM_Ct512FromJpegLossless(benchmark::State& state) { Decode(state, kJpegLossless); }
BENCHMARK(BM_Ct512FromJpegLossless)->Unit(benchmark::kMillisecond);

void BM_Ct512FromJpeg2000Lossless(benchmark::State& state) { Decode(state, kJ2kLossless); }
BENCHMARK(BM_Ct512FromJpeg2000Lossless)->Unit(benchmark::kMillisecond);

// JPEG 2000 lossless of one CT frame of side x side pixels, straight through the codec,
// with a given number of the library's threads (0: the number the codec chooses).
struct J2kFrame {
  std::vector<uint8_t> pixels, coded;
};

const J2kFrame& J2kFrameOf(int side) {
  static std::map<int, J2kFrame> frames;
  J2kFrame& frame = frames[side];
  if (frame.pixels.empty()) {
    frame.pixels = CtPixels(side, side, 1);
    vrk::EncodeJ2K(frame.pixels.data(), frame.coded, side, side, 1, 12, 0);
  }
  return frame;
}

int ThreadsOf(const benchmark::State& state, size_t frameBytes) {
  return state.range(1) == 0 ? vrk::J2KThreadsFor(frameBytes) : static_cast<int>(state.range(1));
}

void BM_J2kDecode(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const J2kFrame& frame = J2kFrameOf(side);
  std::vector<uint8_t> out(frame.pixels.size());
  const int threads = ThreadsOf(state, out.size());
  for (auto _ : state) {
    if (!vrk::DecodeJ2KThreaded(frame.coded.data(), out.data(), static_cast<uint32_t>(frame.coded.size()),
                                out.size(), 2, threads))
      state.SkipWithError("not decoded");
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations());
}

void BM_J2kEncode(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const J2kFrame& frame = J2kFrameOf(side);
  const int threads = ThreadsOf(state, frame.pixels.size());
  std::vector<uint8_t> coded;
  for (auto _ : state) {
    if (!vrk::EncodeJ2KThreaded(frame.pixels.data(), coded, side, side, 1, 12, 0, false, threads))
      state.SkipWithError("not encoded");
  }
  state.counters["threads"] = threads;
  state.SetItemsProcessed(state.iterations());
}

// Sides 256, 512 (a CT slice) and 2048, 4096 (radiographs); threads 1, 2, 4, 8 and the
// codec's own choice (0).
void J2kArguments(benchmark::internal::Benchmark* b) {
  for (int side : {256, 512, 2048, 4096})
    for (int threads : {1, 2, 4, 8, 0}) b->Args({side, threads});
}
BENCHMARK(BM_J2kDecode)->Apply(J2kArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_J2kEncode)->Apply(J2kArguments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
