// A test driver over the JPEG codecs, for the interop tests. Raw samples are bytes for
// the 8-bit codec and little-endian 16-bit words for the 12- and 16-bit codecs.
//   vrk_jpegtool encode <8|12|16> <mode> <width> <height> <components> <raw> <stream>
//       8: EncodeJPEG8 with the mode (0 lossy, 4 lossless); 12: EncodeJPEG12 (lossy);
//       16: EncodeJPEG16 (lossless); the mode is passed to the 8-bit encoder only
//   vrk_jpegtool decode <8|12|16|auto> <stream> <raw> [capacity]
//       auto picks the decoder from the frame header: 8 for up to 8 bits, else 16 for
//       lossless and 12 for lossy; the capacity defaults to what the header declares
//   vrk_jpegtool info <stream>
// decode and info print "width height components precision lossless|lossy".
// Exit status 0 on success, 1 on failure, 2 on bad arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/jpeg_codec.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return words;
}

int Encode(char** argv) {
  const std::string bits = argv[0];
  const int mode = std::atoi(argv[1]), width = std::atoi(argv[2]),
            height = std::atoi(argv[3]), components = std::atoi(argv[4]);
  std::vector<uint8_t> raw, stream;
  if (!ReadFile(argv[5], raw)) return 1;
  const size_t samples = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) *
                         size_t(components > 0 ? components : 0);
  const size_t bytesPerSample = bits == "8" ? 1 : 2;
  if (raw.size() < samples * bytesPerSample) {
    std::fprintf(stderr, "raw file too short\n");
    return 1;
  }
  int result = -1;
  if (bits == "8")
    result = vrk::EncodeJPEG8(width, height, components, raw.data(), stream, mode);
  else if (bits == "12")
    result = vrk::EncodeJPEG12(width, height, components, Words(raw).data(), stream);
  else if (bits == "16")
    result = vrk::EncodeJPEG16(width, height, components, Words(raw).data(), stream);
  else
    return 2;
  return result == 0 && WriteFile(argv[6], stream) ? 0 : 1;
}

void PrintInfo(const vrk::JpegFrameInfo& info) {
  std::printf("%d %d %d %d %s\n", info.width, info.height, info.components, info.precision,
              info.lossless ? "lossless" : "lossy");
}

int Decode(int argc, char** argv) {
  std::string bits = argv[0];
  std::vector<uint8_t> stream;
  if (!ReadFile(argv[1], stream)) return 1;
  vrk::JpegFrameInfo info;
  if (!vrk::ReadJpegFrameInfo(stream.data(), stream.size(), info)) return 1;
  if (bits == "auto") bits = info.precision <= 8 ? "8" : info.lossless ? "16" : "12";
  const size_t bytesPerSample = bits == "8" ? 1 : 2;
  const size_t declared = size_t(info.width) * size_t(info.height) *
                         size_t(info.components) * bytesPerSample;
  size_t capacity = declared;
  if (argc > 3) capacity = std::strtoull(argv[3], nullptr, 10);
  std::vector<uint8_t> raw(capacity);
  const auto length = static_cast<uint32_t>(stream.size());
  int result = -1;
  if (bits == "8")
    result = vrk::DecodeJPEG8(stream.data(), raw.data(), length, capacity);
  else if (bits == "12")
    result = vrk::DecodeJPEG12(stream.data(), raw.data(), length, capacity);
  else if (bits == "16")
    result = vrk::DecodeJPEG16(stream.data(), raw.data(), length, capacity);
  else
    return 2;
  if (result != 0) return 1;
  PrintInfo(info);
  if (raw.size() > declared) raw.resize(declared);
  return WriteFile(argv[2], raw) ? 0 : 1;
}

int Info(char** argv) {
  std::vector<uint8_t> stream;
  vrk::JpegFrameInfo info;
  if (!ReadFile(argv[0], stream) || !vrk::ReadJpegFrameInfo(stream.data(), stream.size(), info))
    return 1;
  PrintInfo(info);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "encode" && argc == 9) return Encode(argv + 2);
  if (command == "decode" && (argc == 5 || argc == 6)) return Decode(argc - 2, argv + 2);
  if (command == "info" && argc == 3) return Info(argv + 2);
  std::fprintf(stderr,
               "usage: vrk_jpegtool encode <8|12|16> <mode> <w> <h> <c> <raw> <stream>\n"
               "       vrk_jpegtool decode <8|12|16|auto> <stream> <raw> [capacity]\n"
               "       vrk_jpegtool info <stream>\n");
  return 2;
}
