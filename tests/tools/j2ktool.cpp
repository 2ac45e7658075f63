// A test driver over the JPEG 2000 adapter, for the interop tests:
//   vrk_j2ktool encode <raw in> <j2k out> <width> <height> <components> <bits> <rate> <signed 0|1>
//       codes interleaved samples (1, 2 or 4 bytes each by bits) into a codestream
//   vrk_j2ktool decode <j2k in> <raw out> <width> <height> <components> <bytes per sample>
//       decodes into a buffer of exactly width x height x components x bytes and writes it
// Exit status 0 on success, 1 when the adapter refused, 2 on a usage or file error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/j2k_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int Number(const char* text) { return std::atoi(text); }

int Encode(char** a) {
  Bytes raw;
  if (!ReadFile(a[0], raw)) return 2;
  int width = Number(a[2]), height = Number(a[3]), components = Number(a[4]), bits = Number(a[5]);
  int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
  size_t needed = size_t(width) * height * (components == 1 ? 1 : 3) * bytes;
  if (width < 1 || height < 1 || raw.size() < needed) {
    std::fprintf(stderr, "input holds %zu bytes, %zu needed\n", raw.size(), needed);
    return 2;
  }
  Bytes stream;
  if (!vrk::EncodeJ2K(raw.data(), stream, width, height, components, bits, Number(a[6]),
                      Number(a[7]) != 0))
    return 1;
  return WriteFile(a[1], stream) ? 0 : 2;
}

int Decode(char** a) {
  Bytes stream;
  if (!ReadFile(a[0], stream) || stream.size() > UINT32_MAX) return 2;
  size_t capacity = size_t(Number(a[2])) * Number(a[3]) * Number(a[4]) * Number(a[5]);
  Bytes out(capacity);
  if (!vrk::DecodeJ2K(stream.data(), out.data(), static_cast<uint32_t>(stream.size()), capacity,
                      Number(a[5])))
    return 1;
  return WriteFile(a[1], out) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 10 && std::strcmp(argv[1], "encode") == 0) return Encode(argv + 2);
  if (argc == 8 && std::strcmp(argv[1], "decode") == 0) return Decode(argv + 2);
  std::fprintf(stderr, "usage: vrk_j2ktool encode|decode ... (see the source)\n");
  return 2;
}
