#pragma once
// Whole small files as text, for tests that write fixtures and read results back.
#include <fstream>
#include <sstream>
#include <string>

namespace vrk::test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace vrk::test
