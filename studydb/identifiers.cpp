// The Study Root identifiers of the records, driven by their field tables.
#include <string_view>

#include "studydb/record_fields.h"
#include "studydb/records.h"

namespace vrk {

namespace {

bool SortsAfterLevel(uint16_t group, uint16_t element) {
  return group > 0x0008 || (group == 0x0008 && element > 0x0052);
}

}  // namespace

// Walks the field table in its own order, so the elements are in tag order only if the table is;
// the level element goes in before the first field that sorts after (0008,0052).
template <typename Record>
void AppendIdentifier(const Record& record, DcmObj& identifier) {
  bool levelAdded = false;
  for (const RecordField<Record>& field : RecordTable<Record>::Fields()) {
    // A field without a VR gets no element at all.
    if (field.vr == nullptr) continue;
    if (!levelAdded && SortsAfterLevel(field.group, field.element)) {
      identifier.Append(DcmTag(0x0008, 0x0052, std::string_view(RecordTable<Record>::kLevel), "CS"));
      levelAdded = true;
    }
    // A number field goes out without data, whatever the record holds; a text field carries its
    // value.
    if (field.number != nullptr)
      identifier.Append(DcmTag(field.group, field.element, 0, nullptr, field.vr));
    else
      identifier.Append(DcmTag(field.group, field.element, std::string_view(record.*field.text), field.vr));
  }
  if (!levelAdded) identifier.Append(DcmTag(0x0008, 0x0052, std::string_view(RecordTable<Record>::kLevel), "CS"));
}

// The template's body is visible in this file only, so other files can link just to the
// instantiations named here.
template void AppendIdentifier(const StudyInfo&, DcmObj&);
template void AppendIdentifier(const SeriesInfo&, DcmObj&);
template void AppendIdentifier(const ImageInfo&, DcmObj&);

void StudyInfo::BuildIdentifier(DcmObj& identifier) const { AppendIdentifier(*this, identifier); }
void SeriesInfo::BuildIdentifier(DcmObj& identifier) const { AppendIdentifier(*this, identifier); }
void ImageInfo::BuildIdentifier(DcmObj& identifier) const { AppendIdentifier(*this, identifier); }

}  // namespace vrk
