// Runs a fuzz target over files and folders of inputs, outside the fuzzer: the seed
// corpus and the kept crash reproducers become regression tests of the normal builds.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void RunOne(const std::filesystem::path& path, size_t& count) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // As the fuzzer sees a seed: its first byte is the selector, so run each file under
  // every selector a target uses.
  for (uint8_t selector = 0; selector < 4; ++selector) {
    std::vector<uint8_t> input;
    input.push_back(selector);
    input.insert(input.end(), bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());  // and as kept, byte for byte
  ++count;
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) RunOne(e.path(), count);
    } else if (std::filesystem::is_regular_file(p)) {
      RunOne(p, count);
    }
  }
  std::printf("replayed %zu inputs\n", count);
  return count > 0 ? 0 : 1;
}
