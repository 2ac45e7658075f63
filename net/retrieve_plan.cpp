/*
 * Builds the list of objects to send by working down the levels: studies are queried for their
 * series, each series for its images, and each image is given the path of its file. PlanStudies
 * and PlanSeries take their UIDs from the text rows of QuerySQL and meet in AddSeries, while
 * PlanImages looks up each named object by its UIDs. A database failure sets queryFailed and keeps
 * what was already planned, so a caller has to look at that flag as well as at Total().
 */
#include "net/retrieve_plan.h"

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "studydb/find_query.h"
#include "studydb/find_response.h"
#include "studydb/image_store.h"
#include "studydb/log_text.h"
#include "studydb/object_rows.h"
#include "studydb/schema.h"
#include "studydb/sqldb.h"

namespace vrk {

namespace {

// The value of the named column in a row of QuerySQL.
std::string FieldOf(const std::string& fields, const std::string& row, const std::string& name) {
  // The column names are separated by commas and the row's values by semicolons, in the same
  // order, so a name's position picks the value: for "A,B,C" and "x;y;z", B is at position 2 and
  // gives "y". A name not in the list gives an empty text.
  int position = 1;
  size_t start = 0;
  for (;;) {
    const size_t end = fields.find(',', start);
    if (Trim(fields.substr(start, end == std::string::npos ? std::string::npos : end - start)) == name)
      return Trim(GetToken(position, ";", row));
    if (end == std::string::npos) return "";
    start = end + 1;
    ++position;
  }
}

// The UIDs of the level in the rows that the identifier matches; false when the query
// failed.
bool QueryUIDs(const DcmObj& identifier, const std::string& level, std::vector<std::string>& uids) {
  RowList rows;
  std::string fields;
  int32_t count = 0;
  if (!QuerySQL(identifier, rows, fields, count, level)) return false;
  for (const std::string& row : rows) {
    std::string uid;
    GetRowUIDs(uid, fields, row, count, level);
    if (!uid.empty()) uids.push_back(uid);
  }
  return true;
}

// The values of a multi-valued text, blanks trimmed.
std::vector<std::string> SplitValues(const std::string& text) {
  std::vector<std::string> values;
  // Empty pieces are kept: "1.2\" gives "1.2" and an empty value, which PlanImages checks like the
  // others.
  for (size_t start = 0;;) {
    const size_t end = text.find('\\', start);
    values.push_back(Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) return values;
    start = end + 1;
  }
}

std::string FileOf(SQLdb& db, const std::string& seriesUID, const std::string& sopUID) {
  const std::string folder = GetSeriesPath(db, seriesUID);
  // An empty result does not drop the object: it stays in the plan, counts in Total() and is
  // reported as a failed sub-operation.
  return folder.empty() ? "" : FindObjectFile(folder, sopUID);
}

void AddSeries(const std::string& studyUID, const std::string& seriesUID, MovePlan& plan) {
  DcmObj identifier;
  // Keys of zero length match every value in a C-FIND identifier; these two ask for the columns
  // that FieldOf reads below.
  identifier.SetTag(0x0008, 0x0016, "");
  identifier.SetTag(0x0008, 0x0018, "");
  identifier.SetTag(0x0008, 0x0052, "IMAGE");
  identifier.SetTag(0x0020, 0x000D, studyUID);
  identifier.SetTag(0x0020, 0x000E, seriesUID);
  RowList rows;
  std::string fields;
  int32_t count = 0;
  if (!QuerySQL(identifier, rows, fields, count, "IMAGE")) {
    WriteLog("ERROR, Query Failed for StudyUID=" + LogSafe(studyUID) + ", SeriesUID=" + LogSafe(seriesUID));
    plan.queryFailed = true;
    return;
  }
  MoveSeries series{studyUID, seriesUID, {}};
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  for (const std::string& row : rows) {
    MoveObject object{FieldOf(fields, row, "SOPInstanceUID"), FieldOf(fields, row, "SOPClassUID"), ""};
    object.path = FileOf(db, seriesUID, object.sopInstanceUID);
    series.objects.push_back(std::move(object));
  }
  // A series without objects still joins the plan, but adds nothing to Total().
  if (series.objects.empty())
    WriteLog("WARNING, SeriesMove, No images found for StudyUID: " + LogSafe(studyUID) +
             ", SeriesUID: " + LogSafe(seriesUID));
  plan.series.push_back(std::move(series));
}

}  // namespace

size_t MovePlan::Total() const {
  size_t total = 0;
  for (const auto& one : series) total += one.objects.size();
  return total;
}

void PlanStudies(const DcmObj& identifier, MovePlan& plan) {
  std::vector<std::string> studies;
  if (!QueryUIDs(identifier, "STUDY", studies)) {
    WriteLog("ERROR, CMOVESCP, Query failed!!");
    plan.queryFailed = true;
    return;
  }
  for (const std::string& study : studies) {
    DcmObj seriesIdentifier;
    seriesIdentifier.SetTag(0x0008, 0x0052, "SERIES");
    seriesIdentifier.SetTag(0x0020, 0x000D, study);
    seriesIdentifier.SetTag(0x0020, 0x000E, "");
    std::vector<std::string> series;
    if (!QueryUIDs(seriesIdentifier, "SERIES", series)) {
      WriteLog("ERROR, StudyMove, Query Failed for StudyUID=" + LogSafe(study));
      plan.queryFailed = true;
      // The other studies are still planned and sent, yet the flag makes the final status a
      // failure.
      continue;
    }
    for (const std::string& one : series) AddSeries(study, one, plan);
  }
}

void PlanSeries(const DcmObj& identifier, const std::string& studyInstanceUID, MovePlan& plan) {
  std::vector<std::string> series;
  if (!QueryUIDs(identifier, "SERIES", series)) {
    WriteLog("ERROR, CMOVESCP, Query Failed!!");
    plan.queryFailed = true;
    return;
  }
  for (const std::string& one : series) AddSeries(studyInstanceUID, one, plan);
}

bool PlanImages(const std::string& studyInstanceUID, const std::string& seriesInstanceUID,
                const std::string& sopInstanceUIDs, MovePlan& plan) {
  const std::vector<std::string> uids = SplitValues(sopInstanceUIDs);
  // Every name is checked before the plan is touched, so a false result leaves it unchanged.
  for (const std::string& uid : uids) {
    // Each name becomes part of a path: only a UID may.
    if (!IsValidUID(uid)) {
      WriteLog("ERROR, CMOVESCP, not a valid SOP Instance UID: " + LogSafe(uid));
      return false;
    }
  }
  SQLdb db(kStudyDatabase, kOpenReadOnly, false);
  if (!db.isOpen) {
    plan.queryFailed = true;
    // False is kept for an invalid UID, which the caller answers as an identifier mismatch; a
    // database failure travels in the flag instead.
    return true;
  }
  MoveSeries series{studyInstanceUID, seriesInstanceUID, {}};
  for (const std::string& uid : uids) {
    ImageInfo object;
    const Lookup found = ReadObjectRowIn(db, uid, seriesInstanceUID, studyInstanceUID, object);
    if (found == Lookup::Failed) {
      plan.queryFailed = true;
      continue;
    }
    if (found == Lookup::Absent) {
      WriteLog("ERROR, ImageMove, no such object: " + LogSafe(uid));
      // An absent object is planned without a path so that it counts as failed: of two names with
      // one absent, Total() is 2, and if the other is sent the final status is kMoveSomeFailed.
      series.objects.push_back({uid, "", ""});
      continue;
    }
    series.objects.push_back({uid, Trim(object.SOPClassUID), FileOf(db, seriesInstanceUID, uid)});
  }
  plan.series.push_back(std::move(series));
  return true;
}

}  // namespace vrk
