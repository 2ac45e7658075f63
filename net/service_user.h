#pragma once
// The service user: opens associations to remote nodes and performs verification,
// Study Root queries and retrievals, and storage on them. The openers negotiate the
// presentation contexts; the message helpers send one request or read one response on
// an open association; EchoSCU and FindSCU run a whole operation on an association of
// their own. Time-outs are in seconds and bound every wait for data.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/dcm_obj.h"
#include "net/dimse_c.h"
#include "net/pdu_service.h"
#include "studydb/records.h"

namespace vrk {

inline constexpr const char* kVerificationUID = "1.2.840.10008.1.1";
inline constexpr const char* kStudyRootFindUID = "1.2.840.10008.5.1.4.1.2.2.1";
inline constexpr const char* kStudyRootMoveUID = "1.2.840.10008.5.1.4.1.2.2.2";
inline constexpr const char* kApplicationContextUID = "1.2.840.10008.3.1.1.1";

// One record of a query list: a StudyInfo at "STUDY", a SeriesInfo at "SERIES", an
// ImageInfo at "IMAGE".
using QueryRecord = std::variant<StudyInfo, SeriesInfo, ImageInfo>;
// Before a query or retrieval it holds the one query record; after a query, one record
// per pending response, in their order.
using QueryList = std::vector<QueryRecord>;

// Opens an association with one presentation context for `abstractSyntax`, proposing
// B (when given), then A (when given and other than B), then implicit VR little
// endian; a syntax that we could not send an object of A in is left out. Resets the
// unique counter. AE titles are cut to 16 characters.
bool OpenAssociation(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                     const std::string& host, const std::string& port, const std::string& abstractSyntax,
                     const std::string& transferSyntaxA, const std::string& transferSyntaxB, int timeoutSeconds);
bool OpenAssociationImplicit(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                             const std::string& host, const std::string& port,
                             const std::string& abstractSyntax, int timeoutSeconds);

// An object to be sent: its SOP class and the transfer syntax it is held in.
struct StorageObjectKind {
  std::string sopClassUID;
  std::string transferSyntax;
};

// One presentation context of a request: its abstract syntax and the transfer syntaxes
// proposed for it, in order.
struct ProposedContext {
  std::string abstractSyntax;
  std::vector<std::string> transferSyntaxes;
};

// An association proposes at most this many presentation contexts (their IDs are the
// odd numbers 1 to 255).
inline constexpr size_t kMaxPresentationContexts = 128;

// The presentation contexts for sending `objects`: for each SOP class, in the order the
// classes first appear, one context for each transfer syntax that objects of the class
// are held in (that syntax alone; explicit VR little endian is the first of the next),
// and one that proposes explicit and implicit VR little endian where an object of the
// class can be put into them. So a peer that takes an
// object's own syntax gets it as it is held, and one that takes only uncompressed data
// gets it decoded. Beyond 128 contexts the little endian one of each class (or, for a
// class that has none, one of its own) comes first, and the rest are left out with a
// log line.
std::vector<ProposedContext> StorageContexts(const std::vector<StorageObjectKind>& objects);

// Opens a storage association with the contexts of StorageContexts, so that a series of
// several classes and syntaxes goes on one association. False when there is no object
// or the association was not made.
bool OpenStorageAssociation(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                            const std::string& host, const std::string& port,
                            const std::vector<StorageObjectKind>& objects, int timeoutSeconds);

// Verification on an association of its own; true when the node answered status 0.
bool EchoSCU(const std::string& callingAET, const std::string& calledAET, const std::string& host,
             const std::string& port, int timeoutSeconds, bool tls);
bool WriteEchoRQ(PDU_Service* pdu, const std::string& sopClassUID);
bool ReadEchoRSP(PDU_Service* pdu);

// One Study Root query with all its responses; true when it ended with status 0 or
// reached `limit` responses (0: no limit). The list then holds the responses' records.
// `between`, when given, runs after each pending response (a window handles its events
// there); false stops reading, and the query counts as not completed.
bool FindSCU(const std::string& callingAET, const std::string& calledAET, const std::string& host,
             const std::string& port, const std::string& level, QueryList& list, int timeoutSeconds,
             const std::string& userName, const std::string& passcode, int limit,
             const std::function<bool()>& between = {});
// Send the identifier built from the list's first record, which is consumed whether
// the write succeeds or not.
bool WriteFindRQ(PDU_Service* pdu, QueryList& list, const std::string& sopClassUID, const std::string& level);
// The response's status, or -1; a pending response appends its record to the list.
int ReadFindRSP(PDU_Service* pdu, QueryList& list, const std::string& level);
bool WriteMoveRQ(PDU_Service* pdu, QueryList& list, const std::string& sopClassUID, const std::string& level,
                 const std::string& moveDestination);
// The response's status, or -1, with the remaining sub-operations (and, when asked
// for, all four counts).
int ReadMoveRSP(PDU_Service* pdu, int& remaining, SubOperations* counts = nullptr);

// Sends a data set on a presentation context of its SOP class: one accepted with the
// syntax the data set is held in when there is one; else one whose syntax it can be
// converted into, uncompressed ones first (decoding loses nothing), and it is converted.
// 0 sent; -1 no context for it; -2 no accepted transfer syntax; -3 the data set cannot
// be put into any accepted transfer syntax (nothing is sent); -4 the write failed. The
// data set is changed in place by a conversion.
int WriteStoreRQ(PDU_Service* pdu, DcmObj& dataSet, const std::string& sopClassUID,
                 const MoveOriginator& originator = {});
// CStore::ReadRSP: the status, -1 or -2.
int ReadStoreRSP(PDU_Service* pdu);

// Whether an object held in `from` can be sent in `to`: the same syntax, or one that
// the transfer-syntax conversion makes from it.
bool CanSendAs(const std::string& from, const std::string& to);

}  // namespace vrk
