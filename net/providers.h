#pragma once
// The local service provider's three services, each answering one request that a
// worker of the listener read: storage (C-STORE), Study Root query (C-FIND) and Study
// Root retrieve (C-MOVE). Each takes what it needs as arguments, so that a test can
// drive it on any association. A false result ends the association.
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "net/pdu_service.h"
#include "net/thread_group.h"
#include "studydb/records.h"
#include "studydb/sqldb.h"

namespace vrk {

class PreparedFile;

// C-STORE response statuses.
inline constexpr uint16_t kStoreSuccess = 0x0000;
inline constexpr uint16_t kStoreConversionFailed = 0xA701;
inline constexpr uint16_t kStoreNotRegistered = 0xA702;
inline constexpr uint16_t kStoreNotWritten = 0xA703;
inline constexpr uint16_t kStoreRefused = 0xA704;
inline constexpr uint16_t kStoreUnexpectedError = 0xA710;
// The data set is not the object its command names (its SOP class or instance), or
// not of the class of its presentation context; nothing of it is stored.
inline constexpr uint16_t kStoreDataSetMismatch = 0xA900;

// Reads the data set of a C-STORE request, stores it (StoreExecute) and answers. True
// when the answer was written, whatever its status: only a request that cannot be read
// or an answer that cannot be written ends the association. `db` is the worker's
// read-write connection; `callingAET` (blanks trimmed) becomes the study's origin.
// `prepared` is the association's file for the object, made here before the data set
// is read.
bool CSTORESCP(PDU_Service* pdu, DcmObj* command, const std::string& callingAET, SQLdb& db,
               PreparedFile& prepared);

// Checks the object's identifying values against the database, converts an image to
// `targetSyntax` (empty: as received), and puts file and rows into the image store
// together; appends it to ReceivedObjects. One of the statuses above but 0xA710. An
// object whose values are refused is saved under rejected/ and answered 0xA704.
uint16_t StoreExecute(DcmObj& dataSet, const std::string& targetSyntax, const std::string& callingAET,
                      SQLdb& db, PreparedFile* prepared = nullptr);

// A received report of our own kind (Series Description "REPORT") sets its study's
// report status from its Completion Flag: "COMPLETE" final, "PARTIAL" preliminary.
bool UpdateDICOMSRStatus(SQLdb& db, const std::string& studyInstanceUID, const DcmObj& dataSet);

// C-FIND response statuses beyond pending and success.
inline constexpr uint16_t kFindPending = 0xFF00;
inline constexpr uint16_t kFindCancelled = 0xFE00;
inline constexpr uint16_t kFindOutOfResources = 0xA700;
inline constexpr uint16_t kFindIdentifierMismatch = 0xA900;
inline constexpr uint16_t kFindUnableToProcess = 0xC000;
inline constexpr uint16_t kFindSOPClassNotSupported = 0x0122;

// Answers a Study Root C-FIND at "STUDY", "SERIES" or "IMAGE" from the database, on
// `db` (the association's connection) when it is open, else on a connection of its
// own. True when the request was answered to its end, with success or a failure
// status; false when the request could not be read or a response not written.
bool CFINDSCP(PDU_Service* pdu, DcmObj* command, SQLdb& db);

// C-MOVE response statuses beyond pending and success.
inline constexpr uint16_t kMovePending = 0xFF00;
inline constexpr uint16_t kMoveUnableToCalculateMatches = 0xA701;
inline constexpr uint16_t kMoveUnableToPerformSubOperations = 0xA702;
inline constexpr uint16_t kMoveDestinationUnknown = 0xA801;
inline constexpr uint16_t kMoveIdentifierMismatch = 0xA900;
inline constexpr uint16_t kMoveUnableToProcess = 0xC000;
inline constexpr uint16_t kMoveNothingToSend = 0xC001;
inline constexpr uint16_t kMoveSomeFailed = 0xB000;

// Answers a Study Root C-MOVE: sends the objects to the destination of the server
// table over storage sub-associations that `ownAET` opens with `timeoutSeconds`. True
// when the request got its final response, success or failure; false when the request
// could not be read or the requester could not be answered. `member` (may be null)
// tells of a shutdown and watches the sub-associations.
bool CMOVESCP(PDU_Service* pdu, DcmObj* command, const std::string& ownAET, int timeoutSeconds,
              ThreadGroup::Member* member);

// The association's connection handle as a decimal text, for the log lines.
std::string SocketNumber(PDU_Service* pdu);

}  // namespace vrk
