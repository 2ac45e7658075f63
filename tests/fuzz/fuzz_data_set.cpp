// Fuzz target: a data set read from arbitrary bytes, as P-DATA values and item values
// are read. The first byte picks the encoding. Whatever reads must write and read back
// to the same elements.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/buf_data.h"
#include "core/nesting.h"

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

// The walk over the list agrees with itself: depths never below zero, every opener's
// level ends inside the list, lookups answer at top level. True when nothing was left
// open or closed without its delimiter.
bool CheckNesting(const vrk::DcmObj& ds) {
  constexpr size_t kChecked = 64;  // the quadratic checks look at the first elements only
  vrk::Nesting nesting;
  bool wellNested = true;
  for (const auto& e : vrk::NestedElements(ds)) {
    nesting.Step(*e.tag);
    if (e.step.unended != 0) wellNested = false;
    if (e.step.fragment && e.step.depth == 0) std::abort();
    if (e.index >= kChecked) continue;
    if (e.step.opens) {
      size_t end = vrk::LevelEnd(ds, e.index);
      if (end < e.index || end >= ds.Count()) std::abort();
    }
    if (e.step.TopLevel()) {
      size_t found = ds.FindIndex(e.tag->group, e.tag->element);
      if (found == vrk::DcmObj::kNotFound || found > e.index) std::abort();
    }
  }
  return wellNested && nesting.Depth() == 0;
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

  const bool wellNested = CheckNesting(ds);

  vrk::BufData out(bigEndian);
  if (!out.WriteDataSet(ds)) return 0;
  vrk::DcmObj again;
  again.explicitVR = explicitVR;
  again.transferSyntax = ds.transferSyntax;
  vrk::BufData back(bigEndian);
  back.ms.bytes = out.ms.bytes;
  if (!back.ReadDataSet(again)) std::abort();
  // What is written is always well nested: the writer closed what the input left open.
  if (!CheckNesting(again)) std::abort();
  // Values read in the other byte order (the implicit little-endian content of an
  // explicit UN in a big-endian set) come back converted: compare the rest exactly.
  for (const auto& t : ds.tags)
    if (t->bigEndian != bigEndian) return 0;
  if (wellNested) {
    if (Elements(again) != Elements(ds)) std::abort();
    return 0;
  }
  // Delimiters were added: written again, the result no longer changes.
  vrk::BufData twice(bigEndian);
  if (!twice.WriteDataSet(again) || twice.ms.bytes != out.ms.bytes) std::abort();
  return 0;
}
