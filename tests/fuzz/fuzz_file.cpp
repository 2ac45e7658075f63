// Fuzz target: a whole file held in memory, read as a Part 10 file, as a header only,
// or as a headerless file (the first byte picks which), then saved to memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/buf_data.h"
#include "core/value_swap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  vrk::DcmObj ds;
  vrk::BufData buffer(false);
  buffer.ms.bytes.assign(data + 1, data + size);
  bool read = false;
  switch (data[0] % 3) {
    case 0: read = vrk::ReadPart10(ds, buffer, "fuzz", vrk::Part10Extent::Whole); break;
    case 1: read = vrk::ReadPart10(ds, buffer, "fuzz", vrk::Part10Extent::Header); break;
    default: read = vrk::ReadHeaderless(ds, buffer, "fuzz"); break;
  }
  if (!read) return 0;
  // Saving under each native syntax converts what was read, or refuses.
  for (const char* ts : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2"}) {
    vrk::BufData out(false);
    out.WriteMeta("1.2", "1.3", ts);
    out.bigEndian = std::string(ts) == "1.2.840.10008.1.2.2";
    vrk::WriteElementsInOrder(out, ds, {std::string(ts) != "1.2.840.10008.1.2", ds.explicitVR});
  }
  return 0;
}
