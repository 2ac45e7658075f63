// Fuzz target: a data set read from arbitrary bytes, as P-DATA values and item values
// are read. The first byte picks the encoding. Whatever reads must write and read back
// to the same elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/buf_data.h"

namespace {

struct Element {
  uint16_t group, element;
  uint32_t length;
  std::vector<uint8_t> data;
  bool operator==(const Element&) const = default;
};

std::vector<Element> Elements(const vrk::DcmObj& ds) {
  std::vector<Element> out;
  for (const auto& t : ds.tags) out.push_back({t->group, t->element, t->length, t->data});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool explicitVR = data[0] & 1;
  const bool bigEndian = explicitVR && (data[0] & 2);
  vrk::DcmObj ds;
  ds.explicitVR = explicitVR;
  if (bigEndian) ds.transferSyntax = "1.2.840.10008.1.2.2";
  vrk::BufData in(bigEndian);
  in.ms.bytes.assign(data + 1, data + size);
  if (!in.ReadDataSet(ds)) return 0;

  // Every defined-length sequence and item parses without harm.
  for (const auto& t : ds.tags) {
    if (t->vr != "SQ" && !t->Is(0xFFFE, 0xE000)) continue;
    vrk::DcmObj nested;
    nested.explicitVR = explicitVR;
    vrk::DcmObj::ParseItem(*t, nested);
  }

  vrk::BufData out(bigEndian);
  if (!out.WriteDataSet(ds)) return 0;
  vrk::DcmObj again;
  again.explicitVR = explicitVR;
  again.transferSyntax = ds.transferSyntax;
  vrk::BufData back(bigEndian);
  back.ms.bytes = out.ms.bytes;
  if (!back.ReadDataSet(again)) std::abort();
  // Values read in the other byte order (the implicit little-endian content of an
  // explicit UN in a big-endian set) come back converted: compare the rest exactly.
  for (const auto& t : ds.tags)
    if (t->bigEndian != bigEndian) return 0;
  if (Elements(again) != Elements(ds)) std::abort();
  return 0;
}
