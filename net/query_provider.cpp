// The query provider: Study Root C-FIND answered from the study database.
#include <string>

#include "core/log_writer.h"
#include "core/uids.h"
#include "net/dimse_c.h"
#include "net/providers.h"
#include "studydb/find_query.h"
#include "studydb/find_response.h"
#include "studydb/log_text.h"

namespace vrk {

namespace {

struct LevelTexts {
  const char* level;
  const char* failed;  // a pending response could not be written
  const char* sent;    // after each pending response
  int32_t logAbove;    // the "sent" text is written above this log level
};

constexpr LevelTexts kLevels[] = {
    {"STUDY", "ERROR, STUDY Find RSP: Failed!", "STUDY Find RSP: Ok!", 0},
    {"SERIES", "SERIES Find RSP: Failed!", "SERIES Find RSP: Ok!", 0},
    {"IMAGE", "IMAGE Find RSP: Failed!", "IMAGE Find RSP: Ok!", 1},
};

const LevelTexts* TextsOf(const std::string& level) {
  for (const LevelTexts& texts : kLevels)
    if (level == texts.level) return &texts;
  return nullptr;
}

// The identifier of a response goes out in the syntax of the request's context.
void PrepareResponse(PDU_Service* pdu, DcmObj& response) {
  std::string syntax = kImplicitVRLittleEndian;
  pdu->GetTransferSyntax(pdu->pdata.presentationContextID, syntax);
  response.transferSyntax = syntax;
  response.explicitVR = syntax != kImplicitVRLittleEndian;
  response.bigEndian = syntax == kExplicitVRBigEndian;
}

// The final status when the query cannot be answered: an identifier that no query can
// be made of (a date range that is none), or a database that fails.
uint16_t FailureStatus(const std::string& level, const DcmObj& identifier) {
  FindStatement statement;
  return MakeFindStatement(level, identifier, statement) ? kFindOutOfResources : kFindIdentifierMismatch;
}

}  // namespace

bool CFINDSCP(PDU_Service* pdu, DcmObj* command, SQLdb& db) {
  DcmObj identifier;
  if (!CFind::ReadRQ(pdu, command, &identifier)) {
    WriteLog("ERROR, cfind.ReadRQ failed!");
    return false;
  }
  const std::string level = identifier.GetString(0x0008, 0x0052);
  if (level.empty()) {
    WriteLog("ERROR, QueryLevel length=0");
    return CFind::WriteRSP(pdu, command, nullptr, kFindIdentifierMismatch);
  }
  const LevelTexts* texts = TextsOf(level);
  if (texts == nullptr) {
    WriteLog("ERROR, QueryLevel not known: " + LogSafe(level));
    return CFind::WriteRSP(pdu, command, nullptr, kFindUnableToProcess);
  }
  RowList rows;
  std::string fields;
  int32_t count = 0;
  const bool ran = db.isOpen ? QuerySQL(db, identifier, rows, fields, count, level)
                             : QuerySQL(identifier, rows, fields, count, level);
  if (!ran) {
    // A query that failed found nothing: the peer must not take it for "no match".
    return CFind::WriteRSP(pdu, command, nullptr, FailureStatus(level, identifier));
  }
  DcmObj response;
  PrepareResponse(pdu, response);
  bool sendFailed = false;
  for (const std::string& row : rows) {
    BuildFindResponse(response, fields, row, count, level);
    if (!CFind::WriteRSP(pdu, command, &response, kFindPending)) {
      WriteLog(texts->failed);
      sendFailed = true;
      break;
    }
    if (LogLevel.load() > texts->logAbove) WriteLog(texts->sent);
    response.Clear();
  }
  const bool finished = CFind::WriteRSP(pdu, command, nullptr, sendFailed ? kFindCancelled : 0x0000);
  return finished && !sendFailed;
}

}  // namespace vrk
