#include "core/crc32.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.h"
#include "support/python_oracle.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

using test::LogCapture;
using test::TempDir;
using Bytes = std::vector<uint8_t>;

// Deterministic pseudo-random bytes, different for each seed.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes out(size);
  uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (auto& b : out) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<uint8_t>(state >> 56);
  }
  return out;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint32_t Full(const Bytes& bytes) { return CCRC32().FullCRC(bytes.data(), bytes.size()); }

// The byte-wise table step, written out here to check the zlib-backed operations.
void TableStep(const CCRC32& crc, uint32_t& value, const Bytes& bytes) {
  for (uint8_t b : bytes) value = (value >> 8) ^ crc.Table()[(value ^ b) & 0xFF];
}

TEST(CRC32Test, CheckValueAndEmptyInput) {
  const std::string digits = "123456789";
  CCRC32 crc;
  EXPECT_EQ(crc.FullCRC(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
            0xCBF43926u);
  EXPECT_EQ(crc.FullCRC(nullptr, 0), 0u);
}

TEST(CRC32Test, TableIsTheReflectedPolynomialsAndStaysSoOnInitialize) {
  CCRC32 crc;
  EXPECT_EQ(crc.Table()[0], 0u);
  EXPECT_EQ(crc.Table()[1], 0x77073096u);
  EXPECT_EQ(crc.Table()[255], 0x2D02EF8Du);
  const auto first = crc.Table();
  crc.Initialize();
  EXPECT_EQ(crc.Table(), first);
  // The usual bit-at-a-time construction from 0xEDB88320.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v >> 1) ^ ((v & 1) ? 0xEDB88320u : 0);
    ASSERT_EQ(crc.Table()[i], v) << "entry " << i;
  }
}

TEST(CRC32Test, Reflect) {
  struct Case {
    uint32_t value;
    uint8_t bits;
    uint32_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {0x01, 8, 0x80},
           {0x80, 8, 0x01},
           {0xFF, 8, 0xFF},
           {0x06, 3, 0x03},                 // 110 -> 011
           {0xFFFFFF00, 8, 0x00},           // bits above n are dropped
           {0xFFFF, 1, 0x01},
           {0x01, 32, 0x80000000},
           {0x04C11DB7, 32, 0xEDB88320},    // the polynomial and its reflected form
           {0x12345678, 0, 0},              // nothing to reverse
           {0x04C11DB7, 40, 0xEDB88320},    // more than 32 bits count as 32
       }) {
    EXPECT_EQ(CCRC32::Reflect(c.value, c.bits), c.expected)
        << std::hex << c.value << " over " << std::dec << int(c.bits) << " bits";
  }
}

TEST(CRC32Test, PartialCRCInChunksEqualsFullCRC) {
  const Bytes data = Noise(10000, 1);
  CCRC32 crc;
  for (size_t cut : {size_t{0}, size_t{1}, size_t{3}, size_t{4096}, size_t{9999}, size_t{10000}}) {
    uint32_t value = 0xFFFFFFFF;
    crc.PartialCRC(value, data.data(), cut);
    crc.PartialCRC(value, data.data() + cut, 0);  // an empty chunk changes nothing
    crc.PartialCRC(value, data.data() + cut, data.size() - cut);
    EXPECT_EQ(value ^ 0xFFFFFFFF, crc.FullCRC(data.data(), data.size())) << "cut at " << cut;
  }
}

// The running value is the plain register, so any starting value must step exactly as
// the byte table does.
TEST(CRC32Test, PartialCRCStepsLikeTheTableFromAnyRunningValue) {
  CCRC32 crc;
  for (uint32_t seed = 0; seed < 20; ++seed) {
    const Bytes data = Noise(seed * 37, seed);
    const Bytes r = Noise(4, seed + 100);
    const uint32_t start = uint32_t(r[0]) | uint32_t(r[1]) << 8 | uint32_t(r[2]) << 16 | uint32_t(r[3]) << 24;
    uint32_t expected = start;
    TableStep(crc, expected, data);
    uint32_t value = start;
    crc.PartialCRC(value, data.data(), data.size());
    EXPECT_EQ(value, expected) << "seed " << seed;
  }
}

// One call over more than 4 GiB must cover every byte. Zero pages of a read-only
// private mapping cost no memory. The value is Python's zlib.crc32 over 2**32 + 3 zero
// bytes (fed in chunks); a count cut to 32 bits would give that of 3 bytes, 0xFF41D912.
TEST(CRC32Test, BufferLongerThanFourGiB) {
  constexpr size_t size = (size_t{1} << 32) + 3;
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "cannot map 4 GiB";
  std::unique_ptr<void, std::function<void(void*)>> unmap(map, [](void* p) { munmap(p, size); });
  EXPECT_EQ(CCRC32().FullCRC(static_cast<const uint8_t*>(map), size), 0x2144DF1Cu);
}

// The file sum must not depend on where the block seams fall.
struct FileCase {
  size_t size;
  size_t block;  // 0: FileCRC's own block
};

void PrintTo(const FileCase& c, std::ostream* out) {
  *out << c.size << " bytes, block " << c.block;
}

class CRC32FileTest : public testing::TestWithParam<FileCase> {};

TEST_P(CRC32FileTest, FileSumEqualsBufferSum) {
  const FileCase c = GetParam();
  TempDir dir;
  const std::string path = dir.file("data.bin");
  const Bytes data = Noise(c.size, static_cast<uint32_t>(c.size));
  WriteBytes(path, data);
  CCRC32 crc;
  uint32_t value = 0;
  const bool ok = c.block == 0 ? crc.FileCRC(path, value) : crc.FileCRCBlocks(path, value, c.block);
  ASSERT_TRUE(ok);
  EXPECT_EQ(value, Full(data));
}

INSTANTIATE_TEST_SUITE_P(Sizes, CRC32FileTest,
                         testing::Values(FileCase{0, 0}, FileCase{1, 0}, FileCase{1048575, 0},
                                         FileCase{1048576, 0}, FileCase{1048577, 0},
                                         FileCase{3 * 1048576 + 5, 0}, FileCase{10, 1},
                                         FileCase{4096, 7}, FileCase{4097, 4096},
                                         FileCase{100000, 65536}),
                         [](const testing::TestParamInfo<FileCase>& info) {
                           return "size" + std::to_string(info.param.size) + "_block" +
                                  std::to_string(info.param.block);
                         });

// Python's zlib.crc32 of each file, in the order given; empty when python3 is missing.
std::vector<uint32_t> PythonCRCs(const std::vector<std::string>& paths) {
  std::vector<uint32_t> out;
  const auto answer = test::AskPython(
      "import sys, zlib\n"
      "with open(sys.argv[1], 'w') as out:\n"
      "    for p in sys.argv[2:]: out.write('%08x\\n' % zlib.crc32(open(p, 'rb').read()))\n",
      paths);
  if (!answer) return out;
  for (const std::string& line : test::Lines(*answer)) out.push_back(std::stoul(line, nullptr, 16));
  return out;
}

TEST(CRC32Test, MatchesPythonZlib) {
  TempDir dir;
  std::vector<Bytes> buffers;
  for (size_t size : {0, 1, 2, 3, 4, 7, 8, 15, 16, 63, 64, 255, 1000, 65539, 1048577})
    buffers.push_back(Noise(size, static_cast<uint32_t>(size) + 7));
  buffers.push_back(Bytes(5000, 0x00));
  buffers.push_back(Bytes(5000, 0xFF));
  std::vector<std::string> paths;
  for (size_t i = 0; i < buffers.size(); ++i) {
    paths.push_back(dir.file("b" + std::to_string(i)));
    WriteBytes(paths.back(), buffers[i]);
  }
  const std::vector<uint32_t> python = PythonCRCs(paths);
  if (python.empty()) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(python.size(), buffers.size());
  CCRC32 crc;
  for (size_t i = 0; i < buffers.size(); ++i) {
    uint32_t fromFile = 0;
    ASSERT_TRUE(crc.FileCRC(paths[i], fromFile));
    EXPECT_EQ(fromFile, python[i]) << "file of " << buffers[i].size() << " bytes";
    EXPECT_EQ(Full(buffers[i]), python[i]) << "buffer of " << buffers[i].size() << " bytes";
  }
}

TEST(CRC32Test, UnreadablePathsFailAndLeaveTheInitialValue) {
  TempDir dir;
  // A directory opens but its read fails; /proc/self/mem fails at address 0.
  for (const std::string& path : {dir.file("missing"), dir.folder(), std::string("/proc/self/mem")}) {
    uint32_t value = 0;
    EXPECT_FALSE(CCRC32().FileCRC(path, value)) << path;
    EXPECT_EQ(value, 0xFFFFFFFFu) << path;
  }
}

TEST(CRC32Test, ZeroBlockSizeFails) {
  TempDir dir;
  WriteBytes(dir.file("a"), Noise(10, 1));
  uint32_t value = 0;
  EXPECT_FALSE(CCRC32().FileCRCBlocks(dir.file("a"), value, 0));
}

struct Descriptor {
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// A read that fails after some bytes came: through /proc/self/mem, a file mapping
// one page longer than its file gives a page of bytes and then EIO.
TEST(CRC32Test, ReadErrorAfterSomeBytesIsAFailure) {
  TempDir dir;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  WriteBytes(dir.file("page"), Noise(page, 3));
  const int fileFd = open(dir.file("page").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fileFd, 0);
  void* map = mmap(nullptr, 2 * page, PROT_READ, MAP_SHARED, fileFd, 0);
  close(fileFd);
  ASSERT_NE(map, MAP_FAILED);
  std::unique_ptr<void, std::function<void(void*)>> unmap(map, [page](void* p) { munmap(p, 2 * page); });
  const Descriptor mem(open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
  if (mem.fd < 0) GTEST_SKIP() << "no /proc/self/mem";
  const auto address = static_cast<off_t>(reinterpret_cast<uintptr_t>(map));
  Bytes probe(page);
  if (pread(mem.fd, probe.data(), page, address) != static_cast<ssize_t>(page) ||
      pread(mem.fd, probe.data(), 1, address + static_cast<off_t>(page)) != -1) {
    GTEST_SKIP() << "this kernel does not fail reads past the file's end";
  }
  for (size_t block : {page / 2, page, 4 * page}) {
    ASSERT_EQ(lseek(mem.fd, address, SEEK_SET), address);
    uint32_t value = 0;
    EXPECT_FALSE(CCRC32().DescriptorCRCBlocks(mem.fd, value, block)) << "block " << block;
    EXPECT_EQ(value, 0xFFFFFFFFu);
  }
}

std::atomic<int> interruptions{0};
void CountInterruption(int) { interruptions.fetch_add(1); }

// The state letter of a thread of this process ('S' while it waits in a read).
char ThreadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// Sets a signal's handler for one test (no SA_RESTART) and puts the old one back.
class SignalGuard {
 public:
  SignalGuard(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous_);
  }
  ~SignalGuard() { sigaction(signal_, &previous_, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

// Waits up to ten seconds for the condition.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A signal without SA_RESTART makes a waiting read fail with EINTR; that read is
// repeated, not taken as the end or as an error.
TEST(CRC32Test, InterruptedReadsAreRepeated) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Counts SIGUSR1 without SA_RESTART; ignores SIGPIPE from a reader that gave up.
  SignalGuard usr1(SIGUSR1, CountInterruption);
  SignalGuard noPipe(SIGPIPE, SIG_IGN);
  interruptions = 0;

  std::atomic<pid_t> readerTid{0};
  bool ok = false;
  uint32_t value = 0;
  Bytes all;
  {
    std::thread reader([&] {
      readerTid = gettid();
      ok = CCRC32().FileCRC(fifo, value);
    });
    // Closing the writing end lets the reader finish however this block is left.
    Descriptor out(open(fifo.c_str(), O_WRONLY | O_CLOEXEC));
    struct Finish {
      Descriptor& out;
      std::thread& reader;
      ~Finish() {
        if (out.fd >= 0) close(out.fd);
        out.fd = -1;
        reader.join();
      }
    } finish{out, reader};
    ASSERT_GE(out.fd, 0);
    for (uint32_t round = 0; round < 3; ++round) {
      const Bytes part = Noise(1000 + round, round);
      ASSERT_EQ(write(out.fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
      all.insert(all.end(), part.begin(), part.end());
      // Once the pipe is drained and the reader sleeps, it waits in read.
      const bool waiting = WaitFor([&] {
        int pending = 0;
        return ioctl(out.fd, FIONREAD, &pending) == 0 && pending == 0 &&
               ThreadState(readerTid) == 'S';
      });
      if (waiting) pthread_kill(reader.native_handle(), SIGUSR1);
      WaitFor([&] { return interruptions.load() > static_cast<int>(round); });
    }
  }
  EXPECT_GE(interruptions.load(), 1);
  ASSERT_TRUE(ok);
  EXPECT_EQ(value, Full(all));
}

class CompareFilesCRCTest : public testing::Test {
 protected:
  std::string Make(const std::string& name, const Bytes& bytes) {
    WriteBytes(dir_.file(name), bytes);
    return dir_.file(name);
  }
  TempDir dir_;
  LogCapture log_;
};

TEST_F(CompareFilesCRCTest, EqualAndDifferentFiles) {
  const Bytes data = Noise(1048577, 5);
  Bytes changed = data;
  changed[700000] ^= 0x01;
  const std::string a = Make("a", data);
  EXPECT_TRUE(CompareFilesCRC(a, a));
  EXPECT_TRUE(CompareFilesCRC(a, Make("copy", data)));
  EXPECT_FALSE(CompareFilesCRC(a, Make("changed", changed)));
  EXPECT_TRUE(CompareFilesCRC(Make("e1", {}), Make("e2", {})));
  EXPECT_TRUE(log_.Empty());
}

// Counts open and read events on one file.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Whether anything happened since the last call.
  bool Touched() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    while (read(fd_, buffer, sizeof buffer) > 0) any = true;
    return any;
  }

 private:
  int fd_;
};

TEST_F(CompareFilesCRCTest, MissingFirstFileIsLoggedOnceAndTheSecondIsNotRead) {
  const std::string missing = dir_.file("missing");
  const std::string second = Make("second", Noise(100, 1));
  FileWatch watch(second);
  ASSERT_TRUE(watch.ok());
  EXPECT_FALSE(CompareFilesCRC(missing, second));
  EXPECT_FALSE(watch.Touched());
  EXPECT_EQ(log_.Messages(), std::vector<std::string>{"ERROR, couldn't do CRC32 to " + missing});
  // The watch does see a comparison that reads the file.
  EXPECT_TRUE(CompareFilesCRC(second, second));
  EXPECT_TRUE(watch.Touched());
}

TEST_F(CompareFilesCRCTest, UnreadableSecondFileIsLogged) {
  const std::string first = Make("first", Noise(100, 1));
  EXPECT_FALSE(CompareFilesCRC(first, dir_.folder()));
  EXPECT_EQ(log_.Messages(),
            std::vector<std::string>{"ERROR, couldn't do CRC32 to " + dir_.folder()});
}

}  // namespace
}  // namespace vrk
