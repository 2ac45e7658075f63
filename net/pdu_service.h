#pragma once
// One DICOM association, as requestor (Connect) or as acceptor (Multiplex), and the
// transfer of DIMSE messages over it (Write, Read). The association owns its link
// buffer, which owns the socket; a test or fuzz target can give it a channel over
// memory instead. One thread uses an association at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "net/buffer.h"
#include "net/pdata_tf.h"
#include "net/pdu_association.h"
#include "net/pdu_release.h"

namespace vrk {

class Socket;

inline constexpr const char* kImplementationVersionName = "ZelvaniSoft";

class PDU_Service {
 public:
  bool dumpFlag = false;            // list every DIMSE message in the log
  bool tlsFlag = false;             // run the association over TLS
  bool jpeg2000Preference = false;  // acceptor: prefer JPEG 2000 for images
  std::string userName;             // user identity of the request (sent when not empty)
  std::string passcode;
  std::string tlsCertificateFile;
  std::string tlsKeyFile;
  std::string tlsTrustedCertificates;  // requestor: empty for the system's store
  // Acceptor: an association on which no PDU begins for this long is aborted (zero:
  // only the socket's time-out bounds the wait).
  std::chrono::milliseconds idleLimit{0};

  // The accepted presentation contexts, in the order of the A-ASSOCIATE-AC.
  std::vector<PresentationContextAccept> acceptedContexts;
  AAssociateRQ assocRQ;
  AAssociateAC assocAC;
  AAssociateRJ assocRJ;
  AReleaseRQ releaseRQ;
  AReleaseRP releaseRP;
  AAbortRQ abortRQ;
  PDataTF pdata;

  PDU_Service();
  explicit PDU_Service(std::unique_ptr<ByteChannel> channel);
  ~PDU_Service();
  PDU_Service(const PDU_Service&) = delete;
  PDU_Service& operator=(const PDU_Service&) = delete;

  Buffer& Link() { return *link_; }
  // The association's socket; null over another channel.
  Socket* GetSocket() { return link_->GetSocket(); }
  bool IsConnected();

  // Requestor: connects, sends the prepared A-ASSOCIATE-RQ and reads the answer.
  bool Connect(const std::string& host, const std::string& port);
  bool InterogateAAssociateAC();

  // Acceptor: installs an accepted connection, reads the request and answers it.
  bool Multiplex(int handle);
  // The same on the channel the association was made with (tests).
  bool Multiplex();
  bool InterogateAAssociateRQ();

  // Sends a message on the current presentation context: mode 1 a command set, 0 a
  // data set. The abstract syntax does not select the context. With `more` (a data set
  // follows at once) the message's last PDU waits to leave in one send with the next
  // message's first, so that a small response is not written in two sends.
  bool Write(DcmObj& message, const std::string& abstractSyntax, int mode, bool more = false);
  // Reads the next complete message; false for anything else (a release, an abort, a
  // protocol error, a closed link).
  bool Read(DcmObj& message);
  bool ParseRawVRIntoDCM(Buffer& valueBuffer, DcmObj& message, uint8_t presentationContextID);
  bool ParseDCMIntoRawVR(DcmObj& message, Buffer& valueBuffer);
  bool GetTransferSyntax(uint8_t presentationContextID, std::string& transferSyntax) const;
  std::string GetAbstractSyntax() const;
  // Releases the association and closes the connection; always true.
  bool Close();

  // The largest P-DATA-TF PDU we send to the peer: its announced maximum, 16384 when
  // it announced none, 0 ("no limit") or more.
  uint32_t PeerLimit() const;
  bool IsRequestor() const { return requestor_; }
  // Whether the last message read was a command set.
  bool LastMessageWasCommand() const { return pdata.MessageIsCommand(); }

 private:
  bool ReadAnswer();
  // Waits for the next PDU within the idle limit; false (the association aborted)
  // when none begins.
  bool AwaitPDU();
  bool NegotiateContexts();
  bool ReadFirstPDU();
  bool PeerMaximumValid(const UserInformation& info, const char* where);
  // Sends an A-ABORT and ends the connection once the peer has it.
  void Abort(uint8_t source, uint8_t reason);
  void CloseLink();
  void LogMessage(DcmObj& message, const char* arrows);

  std::unique_ptr<Buffer> link_;
  bool requestor_ = false;
  bool limitLogged_ = false;
};

}  // namespace vrk
