/*
 * Builds the structured report of a study and gives the caller its SOP Instance UID. Text2SR first
 * works out an identity from the study database: NewReport numbers a series and makes UIDs when
 * the caller passes no UID, and SavedReport takes them from the stored object when it does.
 * FillDocument then writes header and content into a local document, whose tags are moved to the
 * caller's object at the end. A failed look-up of a saved report leaves the identity's UIDs empty,
 * and one test in Text2SR turns that into a refusal.
 */
#include "reports/study_report.h"

#include <charconv>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "reports/clock_text.h"
#include "reports/sr_writer.h"
#include "studydb/image_store.h"
#include "studydb/new_object_uid.h"
#include "studydb/object_rows.h"
#include "studydb/schema.h"

namespace vrk {

std::atomic<int32_t> ReportInstanceCounter{0};

namespace {

constexpr int32_t kFirstReportSeries = 900;
constexpr const char* kReportUIDKind = "121";

struct ReportIdentity {
  std::string seriesInstanceUID;
  std::string sopInstanceUID;
  std::string seriesNumber;
  std::string seriesTime;
};

void Log(const std::string& text) { WriteLog("ERROR, DCMStudy::Text2SR, " + text); }

// A Series Number as an integer; 0 when it is no number an integer holds.
int32_t SeriesNumberOf(const std::string& text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// The next report series: one above the highest series of 900 or more, with that
// series' time; 900 and the present time when there is none.
void ChooseReportSeries(SQLdb& db, const DCMStudy& study, ReportIdentity& identity) {
  std::vector<SeriesInfo> rows;
  if (!ReadSeriesNumberedFrom(db, study.StudyInstanceUID, kFirstReportSeries, rows)) {
    Log(db.errorText);
    rows.clear();  // the series is still numbered, as for a study without report series
  }
  // Numbers that cannot be read count as 0 and so never become the highest. With series 900 and
  // 902 the new one is 903 and takes the time of 902.
  int32_t highest = 0;
  std::string highestTime;
  for (const SeriesInfo& row : rows) {
    const int32_t number = SeriesNumberOf(row.SeriesNumber);
    if (number > highest) {
      highest = number;
      highestTime = row.SeriesTime;
    }
  }
  if (highest > 0) {
    // The largest int32_t is kept as it is, because adding one would overflow.
    identity.seriesNumber = std::to_string(highest < std::numeric_limits<int32_t>::max() ? highest + 1 : highest);
    identity.seriesTime = highestTime;
  } else {
    identity.seriesNumber = std::to_string(kFirstReportSeries);
    identity.seriesTime = LocalTimeText();
  }
}

void NewReport(SQLdb& db, const DCMStudy& study, ReportIdentity& identity) {
  ChooseReportSeries(db, study, identity);
  const std::string preferredSeries = GenerateUID(InstallationId(), study.PatientID, study.AccessionNumber,
                                                  study.StudyDate, LocalTimeText(), kReportUIDKind);
  // The series UID is settled first, since the preferred SOP Instance UID is built on it.
  identity.seriesInstanceUID = NewObjectSeriesUID(db, preferredSeries, nullptr, kReportUIDKind);
  int32_t counter = ReportInstanceCounter.load();
  // A failed exchange reloads the counter, so two threads never take the same step. A counter of
  // 99 gives the suffix 100 and goes back to 0; as suffixes repeat after 100 reports, the UID is
  // only a preference handed to NewObjectSOPInstanceUID.
  while (!ReportInstanceCounter.compare_exchange_weak(counter, (counter + 1) % 100)) {
  }
  const std::string preferredSOP = identity.seriesInstanceUID + "." + std::to_string(counter + 1);
  identity.sopInstanceUID = NewObjectSOPInstanceUID(db, preferredSOP, "", kReportUIDKind);
}

// A report saved before keeps its UIDs, series number and series time; it must be a
// structured report of this study.
void SavedReport(SQLdb& db, const DCMStudy& study, const std::string& sopInstanceUID,
                 ReportIdentity& identity) {
  ImageInfo object;
  // Each return before the assignments below leaves the UIDs empty, which makes Text2SR refuse;
  // the checks must therefore stay ahead of the assignments.
  const Lookup found = ReadObjectRow(db, sopInstanceUID, object);
  if (found == Lookup::Failed) return;
  if (found == Lookup::Absent) {
    Log("can't find SeriesInstanceUID for SOPInstance=" + sopInstanceUID);
    return;
  }
  if (object.StudyInstanceUID != StoredText(study.StudyInstanceUID) || !IsSRClass(object.SOPClassUID)) {
    Log("the object " + sopInstanceUID + " is no structured report of study " + study.StudyInstanceUID);
    return;
  }
  identity.seriesInstanceUID = object.SeriesInstanceUID;
  identity.sopInstanceUID = sopInstanceUID;
  SeriesInfo series;
  // When this read fails, the series number and time stay empty, and the report is still made
  // under its saved UIDs.
  if (ReadSeriesNumberAndTime(db, identity.seriesInstanceUID, series)) {
    identity.seriesNumber = series.SeriesNumber;
    identity.seriesTime = series.SeriesTime;
  }
}

// The cast matters where char is signed: the Latin-1 byte 0xE9 would otherwise compare as -23 and
// pass for ASCII.
bool HasHighBytes(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts)
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

void InsertEmptySequence(DcmObj& document, uint16_t group, uint16_t element) {
  // No value and length 0 make a sequence without items, which is enough for a Type 2 attribute.
  auto sequence = std::make_unique<DcmTag>(group, element, 0, nullptr, "SQ");
  document.InsertTag(std::move(sequence));
}

void FillDocument(DcmObj& report, const DCMStudy& study, const ReportIdentity& identity,
                  const std::string& reportText, const std::string& observerName, bool complete) {
  // The series number 0 given here is replaced below by the identity's number, which is already
  // text.
  InitSRDocument(report, study.StudyInstanceUID, identity.seriesInstanceUID, identity.sopInstanceUID,
                 "Radiology Report", study.StudyID, 0, 1);
  // Read once, so that the series date and the content date agree even when midnight passes in
  // between.
  const std::string today = LocalDate();
  report.SetTag(0x0008, 0x0020, study.StudyDate);
  report.SetTag(0x0008, 0x0021, today);
  report.SetTag(0x0008, 0x0023, today);
  report.SetTag(0x0008, 0x0030, study.StudyTime);
  report.SetTag(0x0008, 0x0031, identity.seriesTime);
  report.SetTag(0x0008, 0x0033, LocalTimeText());
  report.SetTag(0x0008, 0x0050, study.AccessionNumber);
  report.SetTag(0x0008, 0x0080, study.InstitutionName);
  report.SetTag(0x0008, 0x0090, study.ReferPhysician);
  report.SetTag(0x0008, 0x1030, study.StudyDescription);
  report.SetTag(0x0008, 0x103E, "REPORT");
  report.SetTag(0x0010, 0x0010, study.PatientName);
  report.SetTag(0x0010, 0x0020, study.PatientID);
  report.SetTag(0x0010, 0x0030, study.PatientBD);
  report.SetTag(0x0010, 0x0040, study.PatientSex);
  report.SetTag(0x0020, 0x0011, identity.seriesNumber);
  report.SetTag(0x0040, 0xA491, complete ? "COMPLETE" : "PARTIAL");
  report.SetTag(0x0040, 0xA493, "UNVERIFIED");
  // What the document's modules require beyond the values above: the character set of
  // 8-bit texts (the system's texts are Latin-1), and the two Type 2 sequences.
  if (HasHighBytes({reportText, observerName, study.PatientName, study.PatientID, study.StudyDescription,
                    study.InstitutionName, study.ReferPhysician, study.AccessionNumber, study.StudyID})) {
    report.SetTag(0x0008, 0x0005, "ISO_IR 100");
  }
  InsertEmptySequence(report, 0x0008, 0x1111);
  InsertEmptySequence(report, 0x0040, 0xA372);
  // A person name or text item must hold a value: an empty one is left out (a report
  // without observer reads back with an empty observer all the same).
  DcmObj items;
  // Must be set before the first item is added, since each item copies its encoding from here.
  items.explicitVR = report.explicitVR;
  if (!Trim(observerName).empty()) AddSRContentItem(items, "CODE01", "Observer Name", observerName, 8, 3);
  if (!Trim(reportText).empty()) AddSRContentItem(items, "CODE02", "Report Text", reportText, 1, 2);
  // With both texts blank the report has no content sequence at all, rather than an empty one.
  if (items.Count() == 0) return;
  auto content = std::make_unique<DcmTag>();
  DcmObj::EncodeItem(*content, 0x0040, 0xA730, items);
  // Appending keeps the tag order because (0040,A730) is higher than every tag written above.
  report.Append(std::move(content));
}

}  // namespace

bool Text2SR(const DCMStudy& study, DcmObj& srObject, const std::string& reportText,
             const std::string& observerName, bool complete, std::string& sopInstanceUID) {
  ReportIdentity identity;
  {
    SQLdb db(kStudyDatabase, kOpenReadOnly, false);
    if (db.isOpen) {
      // At most one of the two branches runs: NewReport fills only the identity, so the caller's
      // UID is still empty at the second test.
      if (sopInstanceUID.empty() && !study.StudyInstanceUID.empty()) NewReport(db, study, identity);
      if (!sopInstanceUID.empty()) SavedReport(db, study, sopInstanceUID, identity);
    }
  }
  // This also catches a database that did not open, as the identity is then untouched.
  if (study.StudyInstanceUID.empty() || identity.seriesInstanceUID.empty() || identity.sopInstanceUID.empty()) {
    Log("Study, Series or SOP UID is empty");
    return false;
  }
  // Built apart from the caller's object, which thus keeps its content when the test above
  // refuses.
  DcmObj report;
  FillDocument(report, study, identity, reportText, observerName, complete);
  srObject.Clear();
  // The tags move together with the three fields that say how they are encoded; a reader of the
  // object needs them to match.
  srObject.tags = std::move(report.tags);
  srObject.transferSyntax = report.transferSyntax;
  srObject.explicitVR = report.explicitVR;
  srObject.bigEndian = report.bigEndian;
  // Passing this UID back in a later call makes SavedReport look the report up, so that once
  // stored it keeps its identity.
  sopInstanceUID = identity.sopInstanceUID;
  return true;
}

}  // namespace vrk
