/*
 * Compares incoming values with what the database holds and builds a new series UID when the study
 * dates disagree. The accession and series number look-ups share one single-value query and leave
 * the comparison to their caller. The date check compares for itself and, on a difference, passes
 * the incoming date and the stored time to the UID builder. The name check at the end uses no
 * database.
 */
#include <string>

#include "core/crc32.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uid.h"
#include "studydb/verify_values.h"

namespace vrk {

namespace {

constexpr size_t kMaxUIDLength = 64;

// 0 with the first field of the first row, -1 when there is no row or the query failed.
int32_t StoredValue(SQLdb& db, const std::string& sql, const std::string& key,
                    const char* errorPrefix, std::string& stored) {
  stored.clear();
  RowList rows;
  if (db.Query(sql, rows, {StoredText(key)}) != 0) {
    WriteLog(errorPrefix + db.errorText);
    return -1;
  }
  // A row whose field is empty still gives 0 with an empty text, so -1 means no row or a failed
  // query; only the failure is logged.
  if (rows.empty()) return -1;
  stored = GetToken(1, ";", rows.front());
  return 0;
}

uint32_t CRCOf(std::string_view text) {
  return CCRC32().FullCRC(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The components that are not empty, joined by single points.
std::string JoinedComponents(const std::string& text) {
  // For example, "1.2..3." becomes "1.2.3".
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t dot = text.find('.', start);
    const std::string component = text.substr(start, dot == std::string::npos ? dot : dot - start);
    if (!component.empty()) out += (out.empty() ? "" : ".") + component;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

}  // namespace

int32_t VerifyAccessionNumber(SQLdb& db, const std::string& studyInstanceUID, std::string& stored) {
  return StoredValue(db, "SELECT AccessionNumber FROM Study WHERE StudyInstanceUID = ?",
                     studyInstanceUID, "ERROR, VerifyAccessionNumber, ", stored);
}

int32_t VerifySeriesNumber(SQLdb& db, const std::string& seriesInstanceUID, std::string& stored) {
  return StoredValue(db, "SELECT SeriesNumber FROM Series WHERE SeriesInstanceUID = ?",
                     seriesInstanceUID, "ERROR, VerifySeriesNumber, ", stored);
}

std::string VerifyStudyDate(SQLdb& db, const std::string& studyDate,
                            const std::string& studyInstanceUID, const std::string& patientID,
                            const std::string& accessionNumber, const std::string& seriesNumber,
                            const std::string& originalSeriesUID) {
  RowList rows;
  if (db.Query("SELECT StudyDate, StudyTime FROM Study WHERE StudyInstanceUID = ?", rows,
               {StoredText(studyInstanceUID)}) != 0) {
    WriteLog("ERROR, VerifyStudyDate, " + db.errorText);
    return {};
  }
  if (rows.empty()) return {};
  const std::string storedDate = GetToken(1, ";", rows.front());
  const std::string storedTime = GetToken(2, ";", rows.front());
  // An empty result means that no new UID is offered: the dates agree, the study is not stored, or
  // the query failed.
  if (storedDate == StoredText(studyDate)) return {};
  return ReplacementSeriesUID(patientID, accessionNumber, studyDate, storedTime, seriesNumber,
                              originalSeriesUID);
}

std::string ReplacementSeriesUID(const std::string& patientID, const std::string& accessionNumber,
                                 const std::string& studyDate, const std::string& storedStudyTime,
                                 const std::string& seriesNumber,
                                 const std::string& originalSeriesUID) {
  // The generated UID alone leaves distinct series with the same (or no) Series Number
  // under one new UID; the original series' CRC keeps them apart.
  const std::string series = std::to_string(CRCOf(originalSeriesUID));
  const std::string base = JoinedComponents(GenerateUID(
      InstallationId(), patientID, accessionNumber, studyDate, storedStudyTime, seriesNumber));
  // The CRC is written in decimal, at most ten digits. The condensed form below therefore adds at
  // most 22 characters to the root, however long the other inputs are.
  const std::string uid = base + "." + series;
  if (uid.size() <= kMaxUIDLength && IsValidUID(uid)) return uid;
  // Too long (a long root or Series Number): the same inputs, condensed.
  return JoinedComponents(UIDRoot()) + "." + std::to_string(CRCOf(base)) + "." + series;
}

bool ValidName(std::string_view name) {
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Allows the space, the range from the apostrophe to "z" (which includes "^" and "="), 180,
    // and 192 upwards. The test is per byte: an "é" stored as the single byte 233 passes, while
    // its UTF-8 form 195, 169 fails at 169. An empty name passes.
    const bool allowed = byte == 32 || (byte >= 39 && byte <= 122) || byte == 180 || byte >= 192;
    if (!allowed) {
      WriteLog("ERROR, ValidName, Character: " + std::to_string(byte));
      return false;
    }
  }
  return true;
}

}  // namespace vrk
