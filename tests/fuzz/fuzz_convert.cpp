// Fuzz target: a file held in memory converted to a transfer syntax picked by the first
// byte, then written. Whatever the file holds, the conversion either succeeds or refuses.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/buf_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kTargets[] = {
      "1.2.840.10008.1.2",      "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2.2",
      "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
      "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"};
  if (size < 1) return 0;
  vrk::DcmObj ds;
  vrk::BufData buffer(false);
  buffer.ms.bytes.assign(data + 1, data + size);
  if (!vrk::ReadPart10(ds, buffer, "fuzz", vrk::Part10Extent::Whole)) return 0;
  // Images of a fuzzed size are kept small here: the conversion's own limit is
  // gigabytes, which the fuzzer's memory limit would report.
  uint64_t frames = std::max<long>(1, std::strtol(ds.GetString(0x0028, 0x0008).c_str(), nullptr, 10));
  uint64_t total = uint64_t{ds.GetUS(0x0028, 0x0010)} * ds.GetUS(0x0028, 0x0011) * 3 *
                   ds.GetUS(0x0028, 0x0100) / 8 * frames;
  if (total > (4u << 20)) return 0;
  if (ds.ConvertTransferSyntax(kTargets[data[0] % 8])) {
    vrk::BufData out(false);
    out.WriteDataSet(ds);
  }
  return 0;
}
