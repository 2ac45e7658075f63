#include "core/dcm_obj.h"

#include "core/log_writer.h"
#include "core/nesting.h"

namespace vrk {

namespace {

// Big- or little-endian u32 at the start of a value, by the element's byte order.
void StoreUL(DcmTag& tag, uint32_t value) {
  if (tag.data.size() < 4) return;
  for (int i = 0; i < 4; ++i) {
    int shift = tag.bigEndian ? 24 - 8 * i : 8 * i;
    tag.data[i] = static_cast<uint8_t>(value >> shift);
  }
}

void AdjustGroupLength(DcmTag* groupLength, int64_t change) {
  if (groupLength == nullptr || change == 0) return;
  StoreUL(*groupLength, static_cast<uint32_t>(groupLength->GetUL() + change));
}

// Sorts before: group, then element, as unsigned numbers.
bool SortsAfter(const DcmTag& existing, const DcmTag& added) {
  return existing.group > added.group ||
         (existing.group == added.group && existing.element > added.element);
}

}  // namespace

uint32_t EncodedHeaderSize(const DcmTag& tag, bool explicitVR) {
  if (!explicitVR || tag.group == 0x0000 || tag.group == 0xFFFE) return 8;
  bool longForm = HasLongLengthForm(tag.vr) || tag.length > 0xFFFF || tag.vr.empty() ||
                  !IsKnownVR(tag.vr);
  return longForm ? 12 : 8;
}

std::string DcmObj::Key(size_t position) const {
  const DcmTag& t = At(position);
  return ElementKey(t.group, t.element);
}

size_t DcmObj::FindIndex(uint16_t group, uint16_t element) const {
  // Encapsulated pixel data is a level of its own, so that one nested in an icon
  // sequence does not end that sequence early (see nesting.h).
  for (const auto& e : NestedElements(*this))
    if (e.step.TopLevel() && e.tag->Is(group, element)) return e.index;
  return kNotFound;
}

DcmTag* DcmObj::FindTag(uint16_t group, uint16_t element) const {
  // The value lookups never answer with a sequence of undefined length: it has no value.
  size_t index = FindIndex(group, element);
  if (index == kNotFound) return nullptr;
  DcmTag* tag = tags[index].get();
  return tag->vr == "SQ" && tag->IsUndefinedLength() ? nullptr : tag;
}

uint16_t DcmObj::GetUS(uint16_t group, uint16_t element) const {
  const DcmTag* t = FindTag(group, element);
  return t ? t->GetUS() : 0;
}

std::string DcmObj::GetString(uint16_t group, uint16_t element) const {
  const DcmTag* t = FindTag(group, element);
  return t ? t->GetString() : std::string();
}

void DcmObj::SetTag(uint16_t group, uint16_t element, const std::string& text) {
  InsertTag(std::make_unique<DcmTag>(group, element, text));
}

void DcmObj::InsertTag(std::unique_ptr<DcmTag> added) {
  DcmTag* groupLength = nullptr;
  for (const auto& e : NestedElements(*this)) {
    // A sequence or encapsulated pixel data element at top level takes part in the
    // ordering itself; what follows it, up to its delimiter, does not.
    if (!e.step.TopLevel()) continue;
    DcmTag& t = *e.tag;
    if (t.Is(added->group, 0x0000) && t.length == 4) groupLength = &t;
    if (t.Is(added->group, added->element) && t.IsUndefinedLength()) {
      // A value cannot stand in for a sequence's or encapsulated data's items.
      WriteLog("WARNING, DcmObj::InsertTag, (" + Hex4(t.group) + "," + Hex4(t.element) +
               ") holds items; not replaced");
      return;
    }
    if (t.Is(added->group, added->element)) {
      int64_t oldLength = t.HasValue() ? t.length : 0;
      int64_t newLength = added->HasValue() ? added->length : 0;
      t.SetValue(added->length, added->data.data());
      AdjustGroupLength(groupLength, newLength - oldLength);
      return;
    }
    if (SortsAfter(t, *added)) {
      int64_t size = EncodedHeaderSize(*added, explicitVR) + (added->HasValue() ? added->length : 0);
      tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(e.index), std::move(added));
      AdjustGroupLength(groupLength, size);
      return;
    }
  }
  int64_t size = EncodedHeaderSize(*added, explicitVR) + (added->HasValue() ? added->length : 0);
  tags.push_back(std::move(added));
  AdjustGroupLength(groupLength, size);
}

void DcmObj::DeleteTag(size_t position) {
  if (position < tags.size()) tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(position));
}

void AddDcmTag(DcmObj& dataSet, uint16_t group, uint16_t element, const std::string& text) {
  dataSet.Append(std::make_unique<DcmTag>(group, element, text));
}

}  // namespace vrk
