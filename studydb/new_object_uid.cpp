#include "studydb/new_object_uid.h"

#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "studydb/image_store.h"

namespace vrk {

namespace {

// A UID of its own made a handful of times is always free; the bound only keeps a
// broken database from holding the loop.
constexpr int kUniqueAttempts = 8;

// A maker's UID made from texts that end in a point has an empty component: such a
// component becomes "0", which keeps the maker's shape and makes it a valid UID.
std::string WithoutEmptyComponents(const std::string& uid) {
  std::string out;
  for (size_t i = 0; i < uid.size(); ++i) {
    const bool componentStart = i == 0 || uid[i - 1] == '.';
    if (uid[i] == '.' && componentStart) out += '0';
    out += uid[i];
  }
  if (!out.empty() && out.back() == '.') out += '0';
  return out;
}

bool Holds(SQLdb& db, const std::string& sql, const std::string& uid) {
  RowList rows;
  if (db.Query(sql, rows, {uid}) != 0) return true;
  return !rows.empty();
}

bool FileExistsInStore(const std::string& seriesFolder, const std::string& uid) {
  return !seriesFolder.empty() && !FindObjectFile(seriesFolder, uid).empty();
}

std::string UniqueUID(SQLdb& db, std::string_view kind, const std::string& seriesFolder) {
  std::string uid;
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    uid = GenerateUniqueUID(InstallationId(), "", "", LocalDate(), "", kind);
    if (!IsUIDTaken(db, uid) && !FileExistsInStore(seriesFolder, uid)) break;
  }
  return uid;
}

// True when the series row of `uid` is one the new object may join.
bool MayJoin(SQLdb& db, const std::string& uid, const SeriesToJoin& join) {
  RowList rows;
  if (db.Query("SELECT StudyInstanceUID, Modality, SeriesDescription FROM Series "
               "WHERE SeriesInstanceUID=?", rows, {uid}) != 0 || rows.size() != 1) {
    return false;
  }
  const std::string& row = rows.front();
  return GetToken(1, ";", row) == StoredText(join.studyInstanceUID) &&
         GetToken(2, ";", row) == StoredText(join.modality) &&
         GetToken(3, ";", row) == StoredText(join.seriesDescription) &&
         !Holds(db, "SELECT 1 FROM Study WHERE StudyInstanceUID=?", uid) &&
         !Holds(db, "SELECT 1 FROM Objects WHERE SOPInstanceUID=?", uid);
}

}  // namespace

bool IsUIDTaken(SQLdb& db, const std::string& uid) {
  return Holds(db, "SELECT 1 FROM Study WHERE StudyInstanceUID=?", uid) ||
         Holds(db, "SELECT 1 FROM Series WHERE SeriesInstanceUID=?", uid) ||
         Holds(db, "SELECT 1 FROM Objects WHERE SOPInstanceUID=?", uid);
}

std::string NewObjectSeriesUID(SQLdb& db, const std::string& maker, const SeriesToJoin* join,
                               std::string_view kind) {
  const std::string preferred = WithoutEmptyComponents(maker);
  if (IsValidUID(preferred)) {
    if (!IsUIDTaken(db, preferred)) return preferred;
    if (join != nullptr && MayJoin(db, preferred, *join)) return preferred;
  }
  const std::string unique = UniqueUID(db, kind, "");
  if (LogLevel > 0) WriteLog("INFO, NewObjectSeriesUID, " + preferred + " cannot be used; " + unique + " taken instead");
  return unique;
}

std::string NewObjectSOPInstanceUID(SQLdb& db, const std::string& maker,
                                    const std::string& seriesFolder, std::string_view kind) {
  const std::string preferred = WithoutEmptyComponents(maker);
  if (IsValidUID(preferred) && !IsUIDTaken(db, preferred) && !FileExistsInStore(seriesFolder, preferred))
    return preferred;
  const std::string unique = UniqueUID(db, kind, seriesFolder);
  if (LogLevel > 0)
    WriteLog("INFO, NewObjectSOPInstanceUID, " + preferred + " cannot be used; " + unique + " taken instead");
  return unique;
}

}  // namespace vrk
