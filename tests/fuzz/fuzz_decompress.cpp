// Fuzz target: arbitrary bytes handed to the frame decoders as one frame's compressed
// stream. The first bytes pick the transfer syntax, the bits allocated, the
// photometric interpretation and a small frame; the decoders must stay inside the
// frame, whatever the stream declares.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/pixel_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kSyntaxes[] = {
      "1.2.840.10008.1.2.5",    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
      "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90",
      "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2"};
  static const char* const kInterpretations[] = {"MONOCHROME2", "RGB", "YBR_FULL", "MONOCHROME1"};
  if (size < 4) return 0;
  const char* ts = kSyntaxes[data[0] % 8];
  uint16_t bits = (data[1] & 1) ? 16 : 8;
  const char* pi = kInterpretations[(data[1] >> 1) % 4];
  size_t samples = (data[1] & 2) ? 3 : 1;
  size_t rows = 1 + data[2] % 64, columns = 1 + data[3] % 64;
  size_t capacity = rows * columns * samples * (bits / 8);
  // The frame sits between guards so that a write outside it shows even without a
  // sanitizer.
  std::vector<uint8_t> buffer(capacity + 64, 0xA5);
  uint8_t* frame = buffer.data() + 32;
  vrk::Decompress(frame, capacity, data + 4, static_cast<uint32_t>(size - 4), bits, ts, pi);
  for (size_t i = 0; i < 32; ++i)
    if (buffer[i] != 0xA5 || buffer[32 + capacity + i] != 0xA5) __builtin_trap();
  return 0;
}
