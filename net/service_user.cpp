// The service user's association openers and request and response helpers.
#include "net/service_user.h"

#include <algorithm>
#include <cstdio>

#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/uids.h"
#include "net/socket.h"
#include "net/unique_counter.h"

namespace vrk {

namespace {

// Builds association requests and exchanges verification, query, retrieval and storage messages on
// them through a PDU_Service. The openers fill `assocRQ` with titles and presentation contexts
// first and connect last, since the request has to be complete by then. After negotiation, storing
// picks among `acceptedContexts` for each data set and leaves its choice in
// `pdata.presentationContextID`. A query list works in both directions: its first record is
// consumed to build the request, and pending find responses are appended to it. CanSendAs is the
// shared rule for which syntaxes may be proposed, ranked or converted to.
bool Protocol() { return LogLevel.load() > 1; }

// Padding comes before the cut, so the result has exactly 16 characters for any input: "ABC" gains
// 13 spaces, and a title of 20 characters loses its last four.
std::string Title16(const std::string& title) { return (title + std::string(16, ' ')).substr(0, 16); }

// The transfer syntaxes of one proposed context, in the order of OpenAssociation.
std::vector<std::string> ProposedSyntaxes(const std::string& a, const std::string& b) {
  std::vector<std::string> syntaxes;
  if (!b.empty()) syntaxes.push_back(b);
  if (!a.empty() && (b.empty() || a != b)) syntaxes.push_back(a);
  bool implicit = false;
  for (const auto& uid : syntaxes) implicit = implicit || uid == kImplicitVRLittleEndian;
  // Implicit VR little endian only where an object of A or B can be put into it.
  const std::string& held = !a.empty() ? a : b;
  // With neither A nor B given the list is still empty here, and this adds its only syntax;
  // OpenAssociationImplicit relies on that. With A as MPEG-2 and no B, CanSendAs refuses, so
  // MPEG-2 is proposed alone.
  if (!implicit && (held.empty() || CanSendAs(held, kImplicitVRLittleEndian)))
    syntaxes.push_back(kImplicitVRLittleEndian);
  return syntaxes;
}

// The titles, the application context and the time-out of a new request.
void PrepareRequest(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                    int timeoutSeconds) {
  pdu->assocRQ.callingApTitle = Title16(callingAET);
  pdu->assocRQ.calledApTitle = Title16(calledAET);
  pdu->assocRQ.SetApplicationContext(kApplicationContextUID);
  // The time-out is set only when GetSocket gives a socket; with null the request is still
  // prepared, without one.
  if (Socket* socket = pdu->GetSocket()) socket->SetTimeOut(timeoutSeconds);
  if (Protocol()) {
    WriteLog("INFO, OpenAssociation, Calling Ap. Title: " + pdu->assocRQ.callingApTitle);
    WriteLog("INFO, OpenAssociation, Called Ap. Title: " + pdu->assocRQ.calledApTitle);
  }
}

void AddContext(PDU_Service* pdu, const std::string& abstractSyntax, const std::vector<std::string>& syntaxes) {
  PresentationContext context;
  context.SetAbstractSyntax(abstractSyntax);
  for (const auto& uid : syntaxes) context.AddTransferSyntax(uid);
  pdu->assocRQ.AddPresentationContext(std::move(context));
}

// How well an accepted syntax suits an object held in `held`: its own syntax best,
// then the uncompressed ones (decoding loses nothing), then any other it can be put
// into; one it cannot be put into last.
int Suitability(const std::string& held, const std::string& accepted) {
  // A lower rank is better. The CanSendAs test has to precede the uncompressed ranks: an MPEG-2
  // object against accepted explicit little endian must rank 5, not 1. Rank 5 does not exclude a
  // context; when nothing better exists it is still chosen, and WriteStoreRQ then refuses with -3.
  if (accepted == held) return 0;
  if (!CanSendAs(held, accepted)) return 5;
  if (accepted == kExplicitVRLittleEndian) return 1;
  if (accepted == kImplicitVRLittleEndian) return 2;
  if (accepted == kExplicitVRBigEndian) return 3;
  return 4;
}

// Makes the best accepted context of the SOP class for the object current; false when
// the class has none.
bool SelectContext(PDU_Service* pdu, const std::string& sopClassUID, const std::string& held) {
  // -1 means that no context of the class has been seen yet; `best` has no meaning until `chosen`
  // is set.
  int chosen = -1;
  int best = 0;
  for (const auto& item : pdu->acceptedContexts) {
    if (item.abstractSyntax.uid != sopClassUID) continue;
    const int suitability = Suitability(held, item.transferSyntax.uid);
    // Ties keep the earlier context: with ranks 4, 1, 1 the second one is chosen.
    if (chosen >= 0 && suitability >= best) continue;
    chosen = item.presentationContextID;
    best = suitability;
  }
  if (chosen < 0) return false;
  // Written only on success, so a false return leaves the current context ID as it was.
  pdu->pdata.presentationContextID = static_cast<uint8_t>(chosen);
  return true;
}

// The transfer syntaxes the objects of one SOP class are held in, in order of first
// appearance.
struct ClassObjects {
  std::string sopClass;
  std::vector<std::string> held;
};

std::vector<ClassObjects> ByClass(const std::vector<StorageObjectKind>& objects) {
  std::vector<ClassObjects> classes;
  for (const auto& object : objects) {
    auto found = std::find_if(classes.begin(), classes.end(),
                              [&](const ClassObjects& c) { return c.sopClass == object.sopClassUID; });
    // The insertion may move the vector's storage, so `found` is taken from its return value,
    // which points at the new entry.
    if (found == classes.end()) found = classes.insert(classes.end(), {object.sopClassUID, {}});
    if (std::find(found->held.begin(), found->held.end(), object.transferSyntax) == found->held.end())
      found->held.push_back(object.transferSyntax);
  }
  return classes;
}

// The contexts of one class: its own syntaxes alone (explicit VR little endian is the
// first of the uncompressed context), then the uncompressed context when an object can
// go in it.
std::vector<ProposedContext> ContextsOf(const ClassObjects& objects) {
  // Each class yields at least one context, and the uncompressed one, if present, must stay last
  // because StorageContexts gives the last one priority. A class held in RLE and explicit little
  // endian gives two: RLE alone, then the little endian pair. A class held only in MPEG-4 gives
  // just its own.
  std::vector<ProposedContext> contexts;
  bool uncompressed = false;
  for (const std::string& held : objects.held) {
    // An empty syntax gets no context of its own, which would propose an empty UID; it counts
    // towards the uncompressed context below instead.
    if (held != kExplicitVRLittleEndian && !held.empty()) contexts.push_back({objects.sopClass, {held}});
    uncompressed = uncompressed || held.empty() || CanSendAs(held, kExplicitVRLittleEndian) ||
                   CanSendAs(held, kImplicitVRLittleEndian);
  }
  if (uncompressed)
    contexts.push_back({objects.sopClass, {kExplicitVRLittleEndian, kImplicitVRLittleEndian}});
  return contexts;
}

template <typename Record>
Record& Emplace(QueryList& list) {
  // The reference points into the vector, so it holds only until the list grows again; ReadFindRSP
  // fills the record at once.
  return std::get<Record>(list.emplace_back(std::in_place_type<Record>));
}

// A null `moveDestination` selects C-FIND, any other pointer C-MOVE, even when the string it
// points to is empty. An empty list sends nothing and returns false.
bool WriteIdentifierRQ(PDU_Service* pdu, QueryList& list, const std::string& sopClassUID,
                       const std::string* moveDestination) {
  if (list.empty()) return false;
  DcmObj identifier;
  std::visit([&](const auto& record) { record.BuildIdentifier(identifier); }, list.front());
  // The record goes before the write is tried, so a caller that wants to repeat a failed request
  // has to put it in again.
  list.erase(list.begin());
  return moveDestination ? CMove::WriteRQ(pdu, &identifier, sopClassUID, *moveDestination)
                         : CFind::WriteRQ(pdu, &identifier, sopClassUID);
}

}  // namespace

// Equality is tested first, so an object can go out as it is held even in an unknown or video
// syntax. The relation is one-way: MPEG-2 to itself is allowed, but nothing else reaches it or is
// made from it.
bool CanSendAs(const std::string& from, const std::string& to) {
  if (from == to) return true;
  if (!IsKnownTransferSyntax(from) || !IsKnownTransferSyntax(to)) return false;
  // Video is sent as it is held; nothing makes RLE or MPEG-2.
  if (from == kMPEG2MainProfile || from == kMPEG4) return false;
  return to != kRLELossless && to != kMPEG2MainProfile && to != kMPEG4;
}

bool OpenAssociation(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                     const std::string& host, const std::string& port, const std::string& abstractSyntax,
                     const std::string& transferSyntaxA, const std::string& transferSyntaxB, int timeoutSeconds) {
  PrepareRequest(pdu, callingAET, calledAET, timeoutSeconds);
  UniqReset();
  AddContext(pdu, abstractSyntax, ProposedSyntaxes(transferSyntaxA, transferSyntaxB));
  return pdu->Connect(host, port);
}

bool OpenAssociationImplicit(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                             const std::string& host, const std::string& port,
                             const std::string& abstractSyntax, int timeoutSeconds) {
  return OpenAssociation(pdu, callingAET, calledAET, host, port, abstractSyntax, "", "", timeoutSeconds);
}

std::vector<ProposedContext> StorageContexts(const std::vector<StorageObjectKind>& objects) {
  const std::vector<ClassObjects> classes = ByClass(objects);
  std::vector<std::vector<ProposedContext>> perClass;
  for (const ClassObjects& one : classes) perClass.push_back(ContextsOf(one));
  // What fits: first the context of each class that carries the most of its objects
  // (the little endian one, which is last), then the others in order.
  std::vector<std::vector<bool>> kept;
  // Two passes share this room, and flags keep the output in class order whichever pass chose a
  // context. With 100 classes of two contexts each, the first pass keeps 100, the second adds 28
  // for the first 28 classes, and 72 are left out and logged. Beyond 128 classes, the later ones
  // get no context at all.
  size_t room = kMaxPresentationContexts;
  for (const auto& contexts : perClass) {
    kept.emplace_back(contexts.size(), false);
    if (room > 0 && !contexts.empty()) {
      kept.back()[contexts.size() - 1] = true;
      --room;
    }
  }
  // `i + 1 < size` skips the last context, which the first pass has dealt with, and avoids the
  // wrap-around that `size - 1` would give for an empty list.
  for (size_t c = 0; c < perClass.size(); ++c)
    for (size_t i = 0; i + 1 < perClass[c].size() && room > 0; ++i, --room) kept[c][i] = true;
  std::vector<ProposedContext> out;
  size_t left = 0;
  for (size_t c = 0; c < perClass.size(); ++c)
    for (size_t i = 0; i < perClass[c].size(); ++i) {
      if (kept[c][i]) out.push_back(perClass[c][i]);
      else ++left;
    }
  if (left > 0)
    WriteLog("WARNING, OpenStorageAssociation, " + std::to_string(left) + " presentation contexts beyond " +
             std::to_string(kMaxPresentationContexts) + " are not proposed");
  return out;
}

bool OpenStorageAssociation(PDU_Service* pdu, const std::string& callingAET, const std::string& calledAET,
                            const std::string& host, const std::string& port,
                            const std::vector<StorageObjectKind>& objects, int timeoutSeconds) {
  // Checked before anything is written to `pdu`, so an empty call leaves it untouched.
  if (objects.empty()) return false;
  PrepareRequest(pdu, callingAET, calledAET, timeoutSeconds);
  UniqReset();
  for (const ProposedContext& context : StorageContexts(objects))
    AddContext(pdu, context.abstractSyntax, context.transferSyntaxes);
  return pdu->Connect(host, port);
}

bool EchoSCU(const std::string& callingAET, const std::string& calledAET, const std::string& host,
             const std::string& port, int timeoutSeconds, bool tls) {
  PDU_Service pdu;
  pdu.dumpFlag = LogLevel.load() > 1;
  pdu.tlsFlag = tls;
  bool result = false;
  if (!OpenAssociationImplicit(&pdu, callingAET, calledAET, host, port, kVerificationUID, timeoutSeconds))
    WriteLog("ERROR, EchoSCU, OpenAssoc failed");
  else if (!WriteEchoRQ(&pdu, kVerificationUID))
    WriteLog("ERROR, EchoSCU, WriteEchoRQ failed");
  else
    result = ReadEchoRSP(&pdu);
  // Reached on every path, including a failed opening; only a read response can have made `result`
  // true.
  pdu.Close();
  return result;
}

bool WriteEchoRQ(PDU_Service* pdu, const std::string& sopClassUID) { return CEcho::WriteRQ(pdu, sopClassUID); }

bool ReadEchoRSP(PDU_Service* pdu) { return CEcho::ReadRSP(pdu); }

bool FindSCU(const std::string& callingAET, const std::string& calledAET, const std::string& host,
             const std::string& port, const std::string& level, QueryList& list, int timeoutSeconds,
             const std::string& userName, const std::string& passcode, int limit,
             const std::function<bool()>& between) {
  PDU_Service pdu;
  pdu.dumpFlag = LogLevel.load() > 1;
  pdu.userName = userName;
  pdu.passcode = passcode;
  bool result = false;
  if (!OpenAssociationImplicit(&pdu, callingAET, calledAET, host, port, kStudyRootFindUID, timeoutSeconds)) {
    WriteLog("ERROR, FindSCU, OpenAssoc failed");
  } else if (!WriteFindRQ(&pdu, list, kStudyRootFindUID, level)) {
    WriteLog("ERROR, FindSCU, WriteFindRQ failed");
  } else {
    // Drops any query records left after the first was consumed, so that the list holds only
    // responses.
    list.clear();
    // Starts as pending so that the loop reads at least one response; 0xFF00 and 0xFF01 both mean
    // that more follow.
    int status = 0xFF00;
    int count = 0;
    while (status == 0xFF00 || status == 0xFF01) {
      status = ReadFindRSP(&pdu, list, level);
      if (status == -1) break;
      if (status == 0) result = true;
      ++count;
      if (limit > 0 && count > limit) {
        result = true;
        break;
      }
      // Not asked after a final status. On false, `result` stays false, but the records read so
      // far remain in the list.
      if (between && (status == 0xFF00 || status == 0xFF01) && !between()) break;
    }
    // Also reached when reading stopped early, so a pending status may be logged. A status of -1
    // prints as FFFFFFFF, which fits the buffer.
    if (status != 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(status));
      WriteLog(std::string("WARNING, FindSCU, status=0x") + text);
    }
  }
  pdu.Close();
  return result;
}

bool WriteFindRQ(PDU_Service* pdu, QueryList& list, const std::string& sopClassUID, const std::string& level) {
  return WriteIdentifierRQ(pdu, list, sopClassUID, nullptr);
}

int ReadFindRSP(PDU_Service* pdu, QueryList& list, const std::string& level) {
  DcmObj identifier;
  const int status = CFind::ReadRSP(pdu, &identifier);
  // A final or failed response carries no match to keep, so the list grows only on a pending one.
  if (status != 0xFF00 && status != 0xFF01) return status;
  if (level == "STUDY")
    Emplace<StudyInfo>(list).ReadDcmObj(identifier);
  else if (level == "SERIES")
    Emplace<SeriesInfo>(list).ReadDcmObj(identifier);
  else if (level == "IMAGE")
    Emplace<ImageInfo>(list).ReadDcmObj(identifier);
  return status;
}

bool WriteMoveRQ(PDU_Service* pdu, QueryList& list, const std::string& sopClassUID, const std::string& level,
                 const std::string& moveDestination) {
  return WriteIdentifierRQ(pdu, list, sopClassUID, &moveDestination);
}

// The identifier only gives CMove::ReadRSP somewhere to put a data set; it is discarded on return.
int ReadMoveRSP(PDU_Service* pdu, int& remaining, SubOperations* counts) {
  DcmObj identifier;
  return CMove::ReadRSP(pdu, &identifier, remaining, counts);
}

int WriteStoreRQ(PDU_Service* pdu, DcmObj& dataSet, const std::string& sopClassUID,
                 const MoveOriginator& originator) {
  // Valid context IDs start at 1, so 0 means that no context is current, and nothing is selected
  // or sent.
  if (pdu->pdata.presentationContextID == 0) return -1;
  if (!SelectContext(pdu, sopClassUID, dataSet.transferSyntax)) return -1;
  std::string accepted;
  if (!pdu->GetTransferSyntax(pdu->pdata.presentationContextID, accepted)) return -2;
  // Conversion changes the caller's data set, so a later send of the same object starts from the
  // converted syntax. The checks run in order: CanSendAs keeps an impossible conversion from being
  // tried, and the last comparison confirms the syntax actually reached.
  if (dataSet.transferSyntax != accepted) {
    // An object goes out only in the syntax the peer accepted: never in another
    // encoding under that syntax's name.
    if (!CanSendAs(dataSet.transferSyntax, accepted) || !dataSet.ConvertTransferSyntax(accepted) ||
        dataSet.transferSyntax != accepted)
      return -3;
  }
  // On -4 the data set may already have been converted.
  return CStore::WriteRQ(pdu, &dataSet, sopClassUID, originator) ? 0 : -4;
}

int ReadStoreRSP(PDU_Service* pdu) { return CStore::ReadRSP(pdu); }

}  // namespace vrk
