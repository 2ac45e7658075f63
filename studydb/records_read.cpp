// Reading the records from a data set, driven by their field tables.
#include <charconv>
#include <stdexcept>

#include "core/text_helpers.h"
#include "studydb/record_fields.h"
#include "studydb/records.h"

namespace vrk {

namespace {

// A whole decimal integer within 32 bits, its low 16 bits kept; anything else is a
// conversion error that ends the reading of the record.
uint16_t LowBitsOfInteger(const std::string& text, const DcmTag& tag) {
  int32_t value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars accepts a minus sign but no plus, so "+12" needs its sign skipped first.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Three ways to fail: no digits or a value beyond 32 bits, trailing characters as in "12a", and
  // an empty text.
  if (error != std::errc() || stop != end || begin == end)
    throw std::invalid_argument("'" + text + "' is not a valid integer value " +
                                ElementKey(tag.group, tag.element));
  // Values outside 16 bits wrap: 70000 becomes 4464 and -1 becomes 65535.
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

// Finds the entry by a linear search, first match first. The HasTag test keeps an element
// (0000,0000) from filling a field that has no tag.
template <typename Record>
const RecordField<Record>* FieldOfTag(const DcmTag& tag) {
  for (const RecordField<Record>& field : RecordTable<Record>::Fields())
    if (field.HasTag() && tag.Is(field.group, field.element)) return &field;
  return nullptr;
}

}  // namespace

template <typename Record>
void ReadFields(Record& record, const DcmObj& dataSet) {
  ForEachTopLevelValue(dataSet, [&record](const DcmTag& tag) {
    const RecordField<Record>* field = FieldOfTag<Record>(tag);
    if (field == nullptr) return;
    // A binary US value is turned into decimal text so that text and number fields share one path;
    // LowBitsOfInteger parses it back.
    const std::string text =
        RecordTable<Record>::kReadsUSAsNumber && tag.vr == "US" ? std::to_string(tag.GetUS()) : tag.GetString();
    if (field->number != nullptr)
      record.*field->number = LowBitsOfInteger(text, tag);
    else if (field->rule == FieldRule::NoApostrophes)
      record.*field->text = ReplaceAll(text, "'", " ");
    else
      record.*field->text = text;
  });
}

// The template's body is visible only here, so each record type needs its instantiation for other
// sources to link.
template void ReadFields(StudyInfo&, const DcmObj&);
template void ReadFields(SeriesInfo&, const DcmObj&);
template void ReadFields(ImageInfo&, const DcmObj&);

void StudyInfo::ReadDcmObj(const DcmObj& dataSet) { ReadFields(*this, dataSet); }
void SeriesInfo::ReadDcmObj(const DcmObj& dataSet) { ReadFields(*this, dataSet); }
void ImageInfo::ReadDcmObj(const DcmObj& dataSet) { ReadFields(*this, dataSet); }

}  // namespace vrk
