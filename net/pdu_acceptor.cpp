// The association as acceptor: read the request, choose a transfer syntax for each
// proposed presentation context, answer with an A-ASSOCIATE-AC.
#include <array>

#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/uid.h"
#include "net/log_text.h"
#include "net/pdu_service.h"
#include "net/socket.h"

namespace vrk {

namespace {

bool Protocol() { return LogLevel.load() > 1; }

constexpr const char* kJPEG2000Lossy = "1.2.840.10008.1.2.4.91";
constexpr const char* kJPEGBaselineUID = "1.2.840.10008.1.2.4.50";

// The image preference after its first two steps: the first one proposed wins.
constexpr std::array<const char*, 10> kImagePreference = {
    "1.2.840.10008.1.2.4.90",  "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.100",
    "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.50",
    "1.2.840.10008.1.2.1",     "1.2.840.10008.1.2",      "1.2.840.10008.1.2.5",
    "1.2.40.0.13.1.1.2.4.94",
};

// An empty result means that nothing proposed is acceptable. The second test overwrites the first:
// for ultrasound multi-frame and secondary capture images JPEG baseline wins over JPEG 2000 even
// with the preference set. With neither step taken, the table's order decides and not the peer's,
// so a context listing just 1.2.840.10008.1.2 and then 1.2.840.10008.1.2.1 gets the latter.
std::string ChooseImageSyntax(const PresentationContext& context, bool jpeg2000Preference) {
  std::string chosen;
  if (jpeg2000Preference && context.Proposes(kJPEG2000Lossy)) chosen = kJPEG2000Lossy;
  const std::string& sopClass = context.abstractSyntax.uid;
  if ((sopClass == "1.2.840.10008.5.1.4.1.1.3.1" || sopClass == "1.2.840.10008.5.1.4.1.1.7") &&
      context.Proposes(kJPEGBaselineUID))
    chosen = kJPEGBaselineUID;
  for (const char* uid : kImagePreference) {
    if (!chosen.empty()) break;
    if (context.Proposes(uid)) chosen = uid;
  }
  return chosen;
}

// Explicit VR little endian goes before implicit; a context with neither yields an empty string,
// which NegotiateContexts answers with a refusal.
std::string ChooseOtherSyntax(const PresentationContext& context) {
  if (context.Proposes("1.2.840.10008.1.2.1")) return "1.2.840.10008.1.2.1";
  if (context.Proposes("1.2.840.10008.1.2")) return "1.2.840.10008.1.2";
  return "";
}

}  // namespace

// Takes over a connection by its handle. A connection the socket still has is closed before the
// new handle is installed.
bool PDU_Service::Multiplex(int handle) {
  if (Socket* socket = GetSocket()) {
    if (socket->IsConnected()) socket->CloseAll();
    socket->InstallConnection(handle);
  }
  return Multiplex();
}

// Runs the acceptor's side in a fixed order: reset, TLS handshake if asked for, request, answer.
// True means that at least one context was accepted and the answer was written.
bool PDU_Service::Multiplex() {
  requestor_ = false;
  // Bytes still counted from an earlier association would make the next ReadDynamic look for a
  // value where a PDU header stands.
  pdata.ClearReadState();
  if (tlsFlag) {
    Socket* socket = GetSocket();
    if (socket) socket->SetTLS(true);
    if (!socket || !socket->SSLAccept(tlsCertificateFile, tlsKeyFile)) {
      WriteLog("ERROR, PDUService::Multiplex, Initializing SSL Library");
      return false;
    }
  }
  // On failure ReadFirstPDU has already called CloseLink or Abort, so no answer is due here.
  if (!ReadFirstPDU()) {
    WriteLog("ERROR, PDU_Service::Multiplex, assocRQ.Read()");
    return false;
  }
  if (InterogateAAssociateRQ()) return true;
  WriteLog("ERROR, PDU_Service::Multiplex InterogateAAsociateRQ()");
  // The peer reads our answer, in which every context is refused, before the end.
  if (IsConnected()) link_->Channel()->CloseAfterSending(1000);
  return false;
}

// The first PDU must be an A-ASSOCIATE-RQ: anything else (another PDU, or bytes that
// are no PDU at all) is refused before it is read any further.
bool PDU_Service::ReadFirstPDU() {
  uint8_t type = 0;
  if (!link_->GetByte(type)) {
    CloseLink();
    return false;
  }
  if (type != kAssociateRQ) {
    WriteLog("ERROR, PDU_Service::Multiplex, PDU type " + std::to_string(type) +
             " in place of an A-ASSOCIATE-RQ");
    // The known PDU types run up to A-ABORT, 0x07. A P-DATA-TF (0x04) out of turn is an unexpected
    // PDU, while the letter G (0x47) that opens an HTTP GET is an unrecognized one.
    Abort(kAbortServiceProvider, type <= kAbort ? kAbortUnexpectedPDU : kAbortUnrecognizedPDU);
    return false;
  }
  if (!assocRQ.Read(*link_)) {
    // An abort needs a working connection, so a failed channel is just closed; a request that
    // arrived but did not parse gets the abort.
    if (link_->ChannelFailed()) CloseLink();
    else Abort(kAbortServiceProvider, kAbortInvalidParameter);
    return false;
  }
  if (!PeerMaximumValid(assocRQ.userInformation, "PDU_Service::Multiplex")) {
    Abort(kAbortServiceProvider, kAbortInvalidParameter);
    return false;
  }
  return true;
}

bool PDU_Service::InterogateAAssociateRQ() {
  assocAC.calledApTitle = assocRQ.calledApTitle;
  assocAC.callingApTitle = assocRQ.callingApTitle;
  if (Protocol()) {
    WriteLog("INFO, PDU_Service::InterogateAAssociateRQ, Called Ap. Title: " + EscapeForLog(assocRQ.calledApTitle));
    WriteLog("INFO, PDU_Service::InterogateAAssociateRQ, Calling Ap. Title: " + EscapeForLog(assocRQ.callingApTitle));
  }
  assocAC.applicationContext = assocRQ.applicationContext;
  if (assocRQ.presentationContexts.empty())
    WriteLog("WARNING, PDU_Service::InterogateAAssociateRQ, number of Presentationt Context is zero");
  const bool accepted = NegotiateContexts();
  UserInformation& info = assocAC.userInformation;
  info = UserInformation();
  // pdata.maxPDULength starts from the same constant: what is announced here has to stay in step
  // with what ReadDynamic accepts.
  info.SetMaximumLength(kMaxPDULength);
  info.SetImpClass(ImplementationClassUID());
  info.SetImpVersion(kImplementationVersionName);
  if (!accepted) {
    WriteLog("WARNING, PDU_Service::InterogateAAssociateRQ, no Valid Presentation Contexts, " +
             EscapeForLog(assocRQ.callingApTitle));
    for (const auto& context : assocRQ.presentationContexts)
      WriteLog("INFO, PDU_Service::InterogateAAssociateRQ, Abstract Syntax: " +
               EscapeForLog(context.abstractSyntax.uid));
  }
  // Written even when nothing was accepted; the result is then still false, which makes Multiplex
  // close after sending.
  const bool written = assocAC.Write(*link_);
  return accepted && written;
}

// Gives each proposed context one answer, in the order proposed. assocAC gets all of them,
// acceptedContexts just those with a transfer syntax chosen. A request without contexts leaves
// both empty and returns false.
bool PDU_Service::NegotiateContexts() {
  acceptedContexts.clear();
  assocAC.presentationContextAccepts.clear();
  for (const auto& context : assocRQ.presentationContexts) {
    PresentationContextAccept item;
    // Replaces the ID that the constructor drew: the peer matches answers to its proposals by this
    // number.
    item.presentationContextID = context.presentationContextID;
    const std::string& sopClass = context.abstractSyntax.uid;
    if (Protocol())
      WriteLog("INFO, PDU_Service::InterogateAAssociateRQ, Offered Presentation Context, ID: " +
               std::to_string(context.presentationContextID) + ", Abstract Syntax: " + EscapeForLog(sopClass));
    const bool image = IsImageClass(sopClass) || IsVLClass(sopClass);
    const bool other = !image && (IsNonImageClass(sopClass) || IsServiceClass(sopClass));
    // A class we do not serve is refused as such; one we serve, for want of a transfer
    // syntax we take.
    item.result = image || other ? kTransferSyntaxesNotSupported : kAbstractSyntaxNotSupported;
    std::string chosen;
    if (image || other) {
      // Kept for our own use: PresentationContextAccept::Write does not encode the abstract
      // syntax.
      item.SetAbstractSyntax(sopClass);
      chosen = image ? ChooseImageSyntax(context, jpeg2000Preference) : ChooseOtherSyntax(context);
    }
    if (!chosen.empty()) {
      if (Protocol())
        WriteLog(std::string("INFO, PDU_Service::InterogateAAssociateRQ, Valid Presentation Context") +
                 (image ? ", ID: " : " ID: ") + std::to_string(context.presentationContextID) +
                 ", Transfer Syntax: " + chosen);
      item.result = kContextAccepted;
      item.SetTransferSyntax(chosen);
      acceptedContexts.push_back(item);
    }
    assocAC.AddPresentationContextAccept(item);
  }
  return !acceptedContexts.empty();
}

}  // namespace vrk
