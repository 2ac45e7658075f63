// Reading single frames straight from a large multi-frame file: time per frame and the
// process's peak memory, which must stay near one frame, not the file.
//   vrk_frame_read_bench [--benchmark_...]   (VRK_BENCH_DIR picks the scratch folder)
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "core/frame_reader.h"

namespace {

constexpr uint16_t kRows = 512, kColumns = 512;
constexpr int kFrames = 1000;  // 512 x 512 x 2 bytes x 1000 = 524 MB of pixel data

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A native 16-bit multi-frame file, written frame by frame so that making it does not
// raise the peak either.
std::string LargeFilePath() {
  const char* folder = std::getenv("VRK_BENCH_DIR");
  return std::string(folder ? folder : "/tmp") + "/vrk-bench-frames-" + std::to_string(getpid()) + ".dcm";
}

std::string MakeLargeFile() {
  std::string path = LargeFilePath();
  vrk::DcmObj header;
  header.transferSyntax = "1.2.840.10008.1.2.1";
  header.explicitVR = true;
  header.SetTag(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7.3");
  header.SetTag(0x0008, 0x0018, "1.2.3.4.5");
  header.Append(vrk::DcmTag::FromUS(0x0028, 0x0002, 1));
  header.SetTag(0x0028, 0x0004, "MONOCHROME2");
  header.SetTag(0x0028, 0x0008, std::to_string(kFrames));
  header.Append(vrk::DcmTag::FromUS(0x0028, 0x0010, kRows));
  header.Append(vrk::DcmTag::FromUS(0x0028, 0x0011, kColumns));
  header.Append(vrk::DcmTag::FromUS(0x0028, 0x0100, 16));
  if (!header.Save(path, "1.2.840.10008.5.1.4.1.1.7.3", "1.2.3.4.5")) std::abort();
  std::ofstream out(path, std::ios::binary | std::ios::app);
  const uint32_t length = uint32_t{kRows} * kColumns * 2 * kFrames;
  const uint8_t pixelHeader[12] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'W', 0, 0,
                                   static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                   static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  out.write(reinterpret_cast<const char*>(pixelHeader), sizeof pixelHeader);
  std::vector<char> frame(size_t{kRows} * kColumns * 2);
  for (int f = 0; f < kFrames; ++f) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>((i + f) & 0xFF);
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  }
  return path;
}

const std::string& LargeFile() {
  static const std::string path = MakeLargeFile();
  return path;
}

void BM_ReadOneFrameOfLargeFile(benchmark::State& state) {
  const std::string& path = LargeFile();
  long before = PeakKilobytes();
  uint32_t index = 0;
  for (auto _ : state) {
    vrk::DcmObj header;
    int64_t offset = 0;
    vrk::GetDICOMHeader(path, header, offset);
    vrk::TImages image;
    image.fileName = path;
    image.pixelDataOffset = offset;
    image.Read(header);
    if (!vrk::GetDICOMFrame(image, index)) state.SkipWithError("frame not read");
    benchmark::DoNotOptimize(image.LFrames.back().data());
    index = (index + 397) % kFrames;  // frames from all over the file
  }
  state.counters["peak_MB"] = PeakKilobytes() / 1024.0;
  state.counters["peak_growth_MB"] = (PeakKilobytes() - before) / 1024.0;
  state.counters["frame_MB"] = kRows * kColumns * 2 / 1048576.0;
  state.counters["file_MB"] = static_cast<double>(kRows) * kColumns * 2 * kFrames / 1048576.0;
}
BENCHMARK(BM_ReadOneFrameOfLargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::remove(LargeFilePath().c_str());
  return 0;
}
