// The query record that the filters make: what a remote node receives as matching keys.
#include <gtest/gtest.h>

#include "workstation/study_search.h"

namespace vrk {
namespace {

TEST(QueryRecord, FiltersBecomeMatchingKeys) {
  struct Case {
    const char* what;
    StudyFilters filters;
    std::string name, id, modality, institution, description, date;
    // Most rows leave this out and get true; the rows that expect no filter set false as their
    // last value.
    bool any = true;  // AnyFilterSet
  };
  // Starts from default filters and lets the row change its own fields through the reference, so a
  // row shows just what differs from an untouched search.
  const auto with = [](auto change) {
    StudyFilters filters;
    change(filters);
    return filters;
  };
  // The six texts follow the order of the fields in Case: name, ID, modality, institution,
  // description, date. Name and ID get a '*' at the end, institution and description one on both
  // sides. Dates become a DICOM range, open on the side whose box is not set.
  const std::vector<Case> cases = {
      {"nothing", {}, "", "", "", "", "", "", false},
      {"name prefix", with([](StudyFilters& f) { f.patientName = "DOE"; }), "DOE*", "", "", "", "", ""},
      {"a '*' typed stays", with([](StudyFilters& f) { f.patientName = "D*E"; }), "D*E*", "", "", "", "", ""},
      {"ID prefix", with([](StudyFilters& f) { f.patientID = "P1"; }), "", "P1*", "", "", "", ""},
      {"institution contained", with([](StudyFilters& f) { f.institution = "NORTH"; }), "", "", "", "*NORTH*", "", ""},
      {"description contained", with([](StudyFilters& f) { f.description = "KNEE"; }), "", "", "", "", "*KNEE*", ""},
      {"modality", with([](StudyFilters& f) { f.modalityIndex = 7; }), "", "", "XA", "", "", ""},
      {"a modality index beyond the list still counts", with([](StudyFilters& f) { f.modalityIndex = 8; }), "", "", "", "", "", ""},
      {"from only", with([](StudyFilters& f) { f.fromSet = true, f.fromDate = "20240101"; }), "", "", "", "", "", "20240101-"},
      {"to only", with([](StudyFilters& f) { f.toSet = true, f.toDate = "20240131"; }), "", "", "", "", "", "-20240131"},
      {"both", with([](StudyFilters& f) { f.fromSet = f.toSet = true, f.fromDate = "20240101", f.toDate = "20240131"; }),
       "", "", "", "", "", "20240101-20240131"},
      {"a date without its box", with([](StudyFilters& f) { f.fromDate = "20240101"; }), "", "", "", "", "", "", false},
  };
  for (const Case& c : cases) {
    const StudyInfo record = FillQueryIdentifier(c.filters);
    EXPECT_EQ(record.PatientName, c.name) << c.what;
    EXPECT_EQ(record.PatientID, c.id) << c.what;
    EXPECT_EQ(record.Modality, c.modality) << c.what;
    EXPECT_EQ(record.InstitutionName, c.institution) << c.what;
    EXPECT_EQ(record.StudyDescription, c.description) << c.what;
    EXPECT_EQ(record.StudyDate, c.date) << c.what;
    // No filter feeds these two keys, so they stay empty in each case.
    EXPECT_TRUE(record.StudyInstanceUID.empty() && record.AccessionNumber.empty()) << c.what;
    // Checked apart from the record because the two can differ: modality index 8 leaves the
    // record's modality empty, yet counts as a set filter.
    EXPECT_EQ(AnyFilterSet(c.filters), c.any) << c.what;
  }
}

}  // namespace
}  // namespace vrk
