// The records' rows: the columns of an insert and the fields of a row read back,
// driven by their field tables.
#include <charconv>

#include "core/text_helpers.h"
#include "studydb/record_fields.h"

namespace vrk {

namespace {

// The whole text as a decimal integer within 32 bits; 0 when it is empty or not one.
int32_t IntegerOrZero(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  return error == std::errc() && stop == end && begin != end ? value : 0;
}

}  // namespace

template <typename Record>
void AddColumns(const Record& record, dbInsert& row) {
  for (const RecordField<Record>& field : RecordTable<Record>::Fields()) {
    if (field.column == nullptr || field.text == nullptr) continue;
    const std::string& text = record.*field.text;
    if (field.rule == FieldRule::IntegerColumn)
      row.AddNumber(field.column, IntegerOrZero(text));
    else
      row.AddText(field.column, text);
  }
}

template <typename Record>
void ReadRow(Record& record, std::string_view columns, const std::string& row) {
  for (int32_t i = 1;; ++i) {
    const std::string column = Trim(GetToken(i, ",", columns));
    if (column.empty()) return;
    for (const RecordField<Record>& field : RecordTable<Record>::Fields()) {
      if (field.column == nullptr || field.text == nullptr || column != field.column) continue;
      record.*field.text = GetToken(i, ";", row);
      break;
    }
  }
}

template void AddColumns(const StudyInfo&, dbInsert&);
template void AddColumns(const SeriesInfo&, dbInsert&);
template void AddColumns(const ImageInfo&, dbInsert&);
template void ReadRow(StudyInfo&, std::string_view, const std::string&);
template void ReadRow(SeriesInfo&, std::string_view, const std::string&);
template void ReadRow(ImageInfo&, std::string_view, const std::string&);

}  // namespace vrk
