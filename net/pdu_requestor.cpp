// The association as requestor: connect, request, and take the answer apart.
#include <algorithm>
#include <array>
#include <exception>

#include "core/log_writer.h"
#include "core/uid.h"
#include "net/log_text.h"
#include "net/pdu_service.h"
#include "net/socket.h"

namespace vrk {

namespace {

bool Protocol() { return LogLevel.load() > 1; }

// The transfer syntaxes the requestor can send in; the first accepted item with one of
// them becomes the current context.
constexpr std::array<const char*, 8> kUsableTransferSyntaxes = {
    "1.2.840.10008.1.2.4.90",  "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.100",
    "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.1",    "1.2.840.10008.1.2",
    "1.2.840.10008.1.2.4.91",  "1.2.840.10008.1.2.4.50",
};

bool Usable(const std::string& uid) {
  return std::any_of(kUsableTransferSyntaxes.begin(), kUsableTransferSyntaxes.end(),
                     [&](const char* usable) { return uid == usable; });
}

}  // namespace

// Sets up the user information, opens the socket, runs the TLS handshake if asked, then sends the
// request and leaves the answer to ReadAnswer. The presentation contexts must already be in
// assocRQ, since none are added here.
bool PDU_Service::Connect(const std::string& host, const std::string& port) {
  try {
    // PeerLimit and Write use this to take the peer's maximum from assocAC rather than assocRQ.
    requestor_ = true;
    // Read takes a nonzero pdata.bytesLeft for the middle of a PDU, so no read state of an earlier
    // association may carry over.
    pdata.ClearReadState();
    UserInformation& info = assocRQ.userInformation;
    info.SetMaximumLength(kMaxPDULength);
    info.SetImpClass(ImplementationClassUID());
    info.SetImpVersion(kImplementationVersionName);
    if (!userName.empty()) info.SetUserIdentity(userName, passcode);
    // Over a channel that is not a socket there is nothing to open, and the request goes straight
    // out.
    if (Socket* socket = GetSocket()) {
      socket->SetTLS(tlsFlag);
      if (!socket->Open(host, port)) {
        WriteLog("ERROR, PDU_Service::Connect, Socket Level Error");
        return false;
      }
      if (tlsFlag) {
        socket->SetTrustedCertificates(tlsTrustedCertificates);
        // A failed handshake returns before assocRQ.Write, so nothing of the request goes out on
        // this socket without TLS.
        if (!socket->SSLConnect(tlsCertificateFile, tlsKeyFile)) {
          socket->CloseAll();
          return false;
        }
      }
    }
    if (Protocol()) WriteLog("INFO, Connected to: " + host + ":" + port);
    if (!assocRQ.Write(*link_)) {
      WriteLog("ERROR, Association RQ failed!");
      return false;
    }
    return ReadAnswer();
  } catch (const std::exception&) {
    WriteLog("ERROR, PDU_Service::Connect, indeterminate error");
    return false;
  }
}

bool PDU_Service::ReadAnswer() {
  uint8_t type = 0;
  if (!link_->GetByte(type)) {
    CloseLink();
    return false;
  }
  if (Protocol()) WriteLog("INFO, PDU_Service::Connect, Item Type: " + std::to_string(type));
  if (type == kAssociateRJ) {
    WriteLog("ERROR, Association Rejected...");
    if (assocRJ.ReadDynamic(*link_)) WriteLog("ERROR, PDU_Service::Connect, " + assocRJ.Describe());
    CloseLink();
    return false;
  }
  if (type != kAssociateAC) {
    WriteLog("ERROR, Corrupt Transmission...");
    // A peer's A-ABORT is not answered, only closed on. Otherwise the reason depends on the type:
    // 5 is known but unexpected here, 9 is unrecognized.
    if (type == kAbort) CloseLink();
    else Abort(kAbortServiceProvider, type <= kAbort ? kAbortUnexpectedPDU : kAbortUnrecognizedPDU);
    return false;
  }
  if (Protocol()) WriteLog("INFO, Association Accept::ReadDynamic");
  if (assocAC.Read(*link_) == AssociateACRead::Failed) {
    WriteLog("ERROR, PDU_Service::Connect, assocAC.Read()");
    if (link_->ChannelFailed()) CloseLink();
    else Abort(kAbortServiceProvider, kAbortInvalidParameter);
    return false;
  }
  if (!PeerMaximumValid(assocAC.userInformation, "PDU_Service::Connect")) {
    Abort(kAbortServiceProvider, kAbortInvalidParameter);
    return false;
  }
  if (InterogateAAssociateAC()) return true;
  CloseLink();
  WriteLog("ERROR, PDU_Service::Connect, InterogateAAssociateAC failed");
  return false;
}

// Rebuilds acceptedContexts from the answer and picks the context to send on: the first accepted
// one whose transfer syntax can be used. If contexts 1 and 3 were proposed and the answer gives 1
// the result 4 and 3 the result 0, only 3 is kept and considered.
bool PDU_Service::InterogateAAssociateAC() {
  if (assocAC.presentationContextAccepts.empty()) WriteLog("WARNING, assocAC.PresContextAccepts Count==0");
  acceptedContexts.clear();
  // An ID is 0 to 255, so -1 cannot be mistaken for one.
  int chosen = -1;
  for (const auto& item : assocAC.presentationContextAccepts) {
    if (item.result != 0) continue;
    const auto proposed = std::find_if(
        assocRQ.presentationContexts.begin(), assocRQ.presentationContexts.end(),
        [&](const PresentationContext& c) { return c.presentationContextID == item.presentationContextID; });
    if (proposed == assocRQ.presentationContexts.end()) {
      WriteLog("ERROR, PDU_Service::InterogateAAssociateAC, presentation context ID " +
               std::to_string(item.presentationContextID) + " was not proposed");
      continue;
    }
    PresentationContextAccept accepted = item;
    // The answer carries no abstract syntax, so it is taken from the proposal with the same ID;
    // GetAbstractSyntax relies on it.
    accepted.SetAbstractSyntax(proposed->abstractSyntax.uid);
    acceptedContexts.push_back(accepted);
    if (Protocol())
      WriteLog("Presentation Context Accept ID: " + std::to_string(item.presentationContextID) +
               ", Transfer Syntax: " + EscapeForLog(item.transferSyntax.uid));
    // What we proposed we can send in; a syntax we did not propose only when it is one
    // we can always use.
    if (chosen < 0 && (Usable(item.transferSyntax.uid) || proposed->Proposes(item.transferSyntax.uid)))
      chosen = item.presentationContextID;
  }
  if (chosen < 0) {
    WriteLog("ERROR, Transfer Syntax is Empty");
    return false;
  }
  // Write sends on this context and refuses an ID of 0.
  pdata.presentationContextID = static_cast<uint8_t>(chosen);
  return true;
}

}  // namespace vrk
