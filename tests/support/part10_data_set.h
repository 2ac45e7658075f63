#pragma once
// The bytes of a Part 10 file, and of its data set alone: what a bit-preserving peer
// (storescp -B) must give back unchanged.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace vrk::test {

inline std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What follows the meta group (its group length says where that ends); empty for a
// file that is no Part 10 file.
inline std::string DataSetBytes(const std::string& path) {
  const std::string file = ReadFileBytes(path);
  if (file.size() < 144 || file.compare(128, 4, "DICM") != 0) return {};
  const auto* length = reinterpret_cast<const uint8_t*>(file.data() + 140);
  const size_t metaEnd = 144 + (length[0] | length[1] << 8 | length[2] << 16 | size_t{length[3]} << 24);
  return metaEnd <= file.size() ? file.substr(metaEnd) : std::string();
}

}  // namespace vrk::test
