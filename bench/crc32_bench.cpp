// CRC-32 throughput: the zlib-backed CCRC32 against the classic byte-table loop, over
// buffers in memory and over a 256 MiB file (read from the page cache after the
// first pass). Rates are bytes per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/crc32.h"

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kFileSize = 256 * kMiB;

// Fills a buffer with repeatable pseudo-random bytes: the seed is fixed, so equal sizes give equal
// contents in every run and for both CRC methods.
std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> out(size);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& b : out) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Takes the top eight bits, because the low bits of a multiply-and-add generator modulo 2^64
    // repeat after short periods.
    b = static_cast<uint8_t>(state >> 56);
  }
  return out;
}

// The classic loop: one table look-up per byte.
uint32_t TableCRC(const std::array<uint32_t, 256>& table, uint32_t value, const uint8_t* bytes,
                  size_t count) {
  // The low byte of the running value, XORed with the input byte, picks the entry. The initial
  // value and the final inversion are left to the caller, so one CRC can continue over several
  // blocks.
  for (size_t i = 0; i < count; ++i) value = (value >> 8) ^ table[(value ^ bytes[i]) & 0xFF];
  return value;
}

// A temporary file of kFileSize bytes, made on first use and removed at exit.
class BenchFile {
 public:
  BenchFile() {
    // mkstemp writes the chosen name over the X characters, so it needs a writable string, and the
    // path is taken only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vrk-crc-bench-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    path_ = pattern;
    const std::vector<uint8_t> block = Noise(kMiB);
    // One block of noise is written 256 times. kFileSize must stay a multiple of kMiB, or the file
    // would be larger than the size the rates are computed from.
    for (int64_t done = 0; done < kFileSize; done += kMiB) {
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        close(fd);
        throw std::runtime_error("write failed");
      }
    }
    close(fd);
  }
  ~BenchFile() { std::filesystem::remove(path_); }
  // A copy's destructor would delete the file while the other object still names it.
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FilePath() {
  // Both file cases share this one file, and a run filtered to the in-memory cases never writes
  // it.
  static const BenchFile file;
  return file.path();
}

void BM_FullCRC(benchmark::State& state) {
  const auto data = Noise(static_cast<size_t>(state.range(0)));
  vrk::CCRC32 crc;
  for (auto _ : state) benchmark::DoNotOptimize(crc.FullCRC(data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FullCRC)->Arg(kMiB)->Arg(64 * kMiB);

void BM_TableCRC(benchmark::State& state) {
  const auto data = Noise(static_cast<size_t>(state.range(0)));
  const vrk::CCRC32 crc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TableCRC(crc.Table(), 0xFFFFFFFF, data.data(), data.size()) ^
                             0xFFFFFFFF);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TableCRC)->Arg(kMiB)->Arg(64 * kMiB);

void BM_FileCRC(benchmark::State& state) {
  const std::string& path = FilePath();
  vrk::CCRC32 crc;
  for (auto _ : state) {
    uint32_t value = 0;
    if (!crc.FileCRC(path, value)) state.SkipWithError("FileCRC failed");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileCRC)->Unit(benchmark::kMillisecond);

// The same file through 1 MiB reads and the byte-table loop.
void BM_FileTableCRC(benchmark::State& state) {
  const std::string& path = FilePath();
  const vrk::CCRC32 crc;
  std::vector<uint8_t> block(kMiB);
  for (auto _ : state) {
    // Reopened in every iteration so that reading starts at offset 0; the opening is part of the
    // measured time.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint32_t value = 0xFFFFFFFF;
    for (ssize_t got; (got = read(fd, block.data(), block.size())) > 0;)
      value = TableCRC(crc.Table(), value, block.data(), static_cast<size_t>(got));
    close(fd);
    // Inverted once, after the last block; doing it per block would break the chain.
    benchmark::DoNotOptimize(value ^ 0xFFFFFFFF);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FileTableCRC)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
