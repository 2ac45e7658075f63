/*
 * Turns the main window's sections of the settings file into a FindFormSettings and writes the
 * modality filter back. Tables pair each key with the default used when reading it, and their
 * order carries over: captions keep it in Texts, and a header's place in its table is its index in
 * the header array. A caption is then looked up by control name.
 */
#include "workstation/find_form_settings.h"

namespace vrk {
namespace {

using KeyList = std::vector<std::pair<std::string, std::string>>;

// The position here is the index in StudyHeaders, so entries must keep their order and number
// seven, as the array does.
const KeyList& StudyHeaderKeys() {
  static const KeyList keys = {{"PatientID", "ID"},       {"PatientName", "Name"},
                               {"PatientSex", "Sex"},     {"PatientBD", "Birth"},
                               {"StudyDate", "Date"},     {"StudyDescription", "Description"},
                               {"AccessionNumber", "Acc. Number"}};
  return keys;
}

const KeyList& SeriesHeaderKeys() {
  static const KeyList keys = {{"SeriesNumber", "Series Number"},
                               {"Modality", "Modality"},
                               {"SeriesDescription", "Series Description"},
                               {"SeriesImages", "Images"}};
  return keys;
}

// N comes from the array, not from the table, and keys[i] is unchecked: a table with fewer than N
// entries would be read past its end.
template <size_t N>
void ReadHeaders(platform::IniFile& file, const char* section, const KeyList& keys,
                 std::array<std::string, N>& headers) {
  for (size_t i = 0; i < N; ++i) headers[i] = file.ReadString(section, keys[i].first, keys[i].second);
}

}  // namespace

const KeyList& FindFormTextKeys() {
  static const KeyList keys = {
      {"SearchBtn", "Search"},      {"TodayBtn", "Today"},       {"AbortBtn", "Abort!"},
      {"MvStudyBtn", "Move Study"}, {"ViewBtn", "View"},         {"SelAllBtn", "Select All"},
      {"ArchiveBtn", "Archive"},    {"DeleteBtn", "Delete"},     {"BkUpBtn", "Burn CD/DVD"},
      {"SetupBtn", "Setup"},        {"AboutBtn", "About"},       {"EndBtn", "End"},
      {"Label1", "Patient ID"},     {"Label2", "Patient Name"},  {"Label5", "Institution"},
      {"Label6", "Modality"},       {"Label7", "Description"},   {"CheckBox1", "From"},
      {"CheckBox2", "To"}};
  return keys;
}

// A linear search with exact, case-sensitive comparison; the first match wins.
std::string FindFormSettings::Text(const std::string& control) const {
  for (const auto& [key, text] : Texts)
    if (key == control) return text;
  return {};
}

FindFormSettings ReadFindFormSettings(platform::IniFile& file) {
  FindFormSettings settings;
  for (const auto& [key, fallback] : FindFormTextKeys())
    settings.Texts.emplace_back(key, file.ReadString(kFindFormSection, key, fallback));
  // The struct's own initial values serve as the defaults here and below, so a default is changed
  // in the header alone.
  settings.ConfigPass = file.ReadBool(kFindFormSection, "ConfigPass", settings.ConfigPass);
  settings.ConfigPassword =
      file.ReadString(kFindFormSection, "ConfigPassword", settings.ConfigPassword);
  settings.DeleteOlder = file.ReadBool(kFindFormSection, "DeleteOlder", settings.DeleteOlder);
  settings.QueryModality =
      file.ReadInteger(kFindFormSection, "QueryModality", settings.QueryModality);
  ReadHeaders(file, "FindForm_StringGrid1", StudyHeaderKeys(), settings.StudyHeaders);
  ReadHeaders(file, "FindForm_StringGrid2", SeriesHeaderKeys(), settings.SeriesHeaders);
  return settings;
}

// The index is stored as given, without a range check, and the result is that of WriteInteger.
bool WriteQueryModality(platform::IniFile& file, int32_t index) {
  return file.WriteInteger(kFindFormSection, "QueryModality", index);
}

}  // namespace vrk
