// The association object and the transfer of DIMSE messages over it.
#include "net/pdu_service.h"

#include <algorithm>

#include "core/buf_data.h"
#include "core/log_writer.h"
#include "core/text_helpers.h"
#include "core/uids.h"
#include "net/log_text.h"
#include "net/socket.h"

namespace vrk {

namespace {

// How long we wait for the peer to close after our last PDU (A-ABORT, a refusing
// A-ASSOCIATE-AC, an A-RELEASE-RP) before we close ourselves.
constexpr int kClosingWaitMilliseconds = 1000;

bool Protocol() { return LogLevel.load() > 1; }

}  // namespace

// The fields of PDU headers are big-endian whatever the transfer syntax of the data sets, so both
// directions of the link are set to that order.
PDU_Service::PDU_Service() : link_(std::make_unique<Buffer>()) {
  link_->SetIncomingOrder(Buffer::kBigEndian);
  link_->SetOutgoingOrder(Buffer::kBigEndian);
}

PDU_Service::PDU_Service(std::unique_ptr<ByteChannel> channel)
    : link_(std::make_unique<Buffer>(std::move(channel))) {
  link_->SetIncomingOrder(Buffer::kBigEndian);
  link_->SetOutgoingOrder(Buffer::kBigEndian);
}

PDU_Service::~PDU_Service() {
  // No release and no abort: the connection ends after what we sent has left.
  if (IsConnected()) link_->Channel()->CloseAfterSending(kClosingWaitMilliseconds);
}

// A link without a channel counts as not connected, so code that has seen true here uses Channel()
// without a null check.
bool PDU_Service::IsConnected() { return link_->Channel() && link_->Channel()->IsConnected(); }

void PDU_Service::CloseLink() {
  if (link_->Channel()) link_->Channel()->Close();
}

void PDU_Service::Abort(uint8_t source, uint8_t reason) {
  if (!IsConnected()) return;
  abortRQ.source = source;
  abortRQ.reason = reason;
  abortRQ.Write(*link_);
  link_->Channel()->CloseAfterSending(kClosingWaitMilliseconds);
}

// A P-DATA-TF value needs a 4-byte length, a context ID and a control header, so 7 is the smallest
// maximum that leaves a byte for data. An absent maximum or 0 means no limit and passes; 1 to 6
// are refused, because limit - 6 in Write would reach zero or wrap.
bool PDU_Service::PeerMaximumValid(const UserInformation& info, const char* where) {
  const uint32_t maximum = info.maxSubLength.maximumLength;
  if (!info.hasMaxLength || maximum == 0 || maximum >= 7) return true;
  WriteLog(std::string("ERROR, ") + where + ", maximum length " + std::to_string(maximum) +
           " cannot hold a presentation data value");
  return false;
}

uint32_t PDU_Service::PeerLimit() const {
  const UserInformation& info = requestor_ ? assocAC.userInformation : assocRQ.userInformation;
  const uint32_t maximum = info.hasMaxLength ? info.maxSubLength.maximumLength : 0;
  // An announced 8192 is kept; 0 and 32768 both become 16384.
  return maximum == 0 || maximum > kMaxPDULength ? kMaxPDULength : maximum;
}

// Encodes the whole message into pdata.valueBuffer first, then lets pdata.Write send it in pieces
// sized for the peer. The checks come in this order so that a missing context or a failed encoding
// adds nothing to the buffer.
bool PDU_Service::Write(DcmObj& message, const std::string& abstractSyntax, int mode, bool more) {
  if (pdata.presentationContextID == 0) {
    WriteLog("ERROR, PDU_Service::Write, pdata.PresentationContextID is 0");
    return false;
  }
  if (!ParseDCMIntoRawVR(message, pdata.valueBuffer)) {
    WriteLog(mode == 1 ? "ERROR, PDU_Service::Write, Parsing DCM Into RAW VR for Command Mode"
                       : "ERROR, PDU_Service::Write, Parsing DCM Into RAW VR for Data Mode");
    return false;
  }
  pdata.messageControlHeader = static_cast<uint8_t>(mode & 1);
  const UserInformation& info = requestor_ ? assocAC.userInformation : assocRQ.userInformation;
  const uint32_t announced = info.hasMaxLength ? info.maxSubLength.maximumLength : 0;
  const uint32_t limit = PeerLimit();
  if (limit != announced && !limitLogged_) {
    limitLogged_ = true;
    if (Protocol()) WriteLog("INFO, PDU_Service::Write, MaximumLength set to 16384");
  }
  // With the full 16384, a value carries up to 16378 bytes.
  pdata.dataSizePerValue = limit - 6;  // the six bytes of the value's header
  if (!IsConnected()) {
    // The message is already encoded into the buffer; left there, it would go out ahead of the
    // next one.
    pdata.valueBuffer.ClearOutgoing();
    return false;
  }
  return pdata.Write(*link_, more);
}

void PDU_Service::LogMessage(DcmObj& message, const char* arrows) {
  WriteLog(EscapeForLog(Trim(assocAC.callingApTitle)) + arrows + EscapeForLog(Trim(assocAC.calledApTitle)));
  std::vector<std::string> lines;
  message.Dump(lines, 0);
  for (const auto& line : lines) WriteLog(EscapeForLog(line));
  WriteLog("");
}

// The byte order follows message.transferSyntax, not the negotiated context, so the caller must
// have set it to match. A failed encoding returns before anything is appended to valueBuffer.
bool PDU_Service::ParseDCMIntoRawVR(DcmObj& message, Buffer& valueBuffer) {
  if (dumpFlag) LogMessage(message, " >> ");
  BufData encoder(message.transferSyntax == kExplicitVRBigEndian);
  if (!encoder.WriteDataSet(message)) return false;
  valueBuffer.AppendOutgoing(std::move(encoder.ms.bytes));
  return true;
}

bool PDU_Service::GetTransferSyntax(uint8_t id, std::string& transferSyntax) const {
  for (const auto& item : acceptedContexts) {
    if (item.presentationContextID != id) continue;
    transferSyntax = item.transferSyntax.uid;
    return true;
  }
  return false;
}

std::string PDU_Service::GetAbstractSyntax() const {
  for (const auto& item : acceptedContexts)
    if (item.presentationContextID == pdata.presentationContextID) return item.abstractSyntax.uid;
  return "";
}

// Decodes the bytes collected in valueBuffer by the transfer syntax accepted for this context ID.
// pdata must still describe the same message, because MessageIsCommand decides whether big-endian
// order may apply.
bool PDU_Service::ParseRawVRIntoDCM(Buffer& valueBuffer, DcmObj& message, uint8_t id) {
  std::string transferSyntax;
  if (!GetTransferSyntax(id, transferSyntax)) {
    WriteLog("ERROR, PDU_Service::ParseRawVRIntoDCM GetTransferSyntaxUID()");
    // Bytes that cannot be decoded are dropped, or they would run into the next message.
    valueBuffer.ClearIncoming();
    return false;
  }
  message.Clear();
  message.transferSyntax = transferSyntax;
  if (Protocol())
    WriteLog("INFO, PDU_Service::ParseRawVRIntoDCM, Transfer Syntax: " + EscapeForLog(transferSyntax));
  message.explicitVR = transferSyntax != kImplicitVRLittleEndian;
  // Command sets are always implicit VR little endian; a data set on a big-endian
  // context is read in its own byte order.
  const bool command = pdata.MessageIsCommand();
  message.bigEndian = !command && transferSyntax == kExplicitVRBigEndian;
  BufData decoder(message.bigEndian);
  decoder.ms.bytes = valueBuffer.TakeIncoming();  // moved, not copied
  const bool decoded = decoder.ReadDataSet(message);
  // The elements hold copies of their values: the array serves the next message.
  valueBuffer.Recycle(std::move(decoder.ms.bytes));
  // Checked only after the array is handed back, so a failed decode returns it too.
  if (!decoded) {
    WriteLog("ERROR, PDU_Service::ParseRawVRIntoDCM buf.ReadOjb()");
    return false;
  }
  if (dumpFlag) LogMessage(message, " << ");
  return true;
}

bool PDU_Service::AwaitPDU() {
  // With no idle limit the wait is left to the GetByte that follows in Read.
  if (idleLimit.count() <= 0 || link_->AwaitData(static_cast<int>(idleLimit.count()))) return true;
  const auto ms = idleLimit.count();
  const std::string peer = GetSocket() ? GetSocket()->PeerAddress() : "the peer";
  // Whole seconds are logged as such: 30000 gives "30 seconds", 1500 gives "1500 ms".
  WriteLog("ERROR, PDU_Service::Read, no PDU from " + peer + " (" + EscapeForLog(Trim(assocRQ.callingApTitle)) +
           ") for " + (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms") +
           ": association aborted");
  Abort(kAbortServiceProvider, kAbortReasonNotSpecified);
  return false;
}

bool PDU_Service::Read(DcmObj& message) {
  if (!IsConnected()) return false;
  // Still true from the last message, it would skip the loop below.
  pdata.messageComplete = false;
  while (!pdata.messageComplete) {
    // While bytes of the current P-DATA-TF are left, no type byte is read and this default carries
    // on with that PDU; one PDU can hold the end of one message and the start of the next.
    uint8_t type = kPDataTF;
    if (pdata.bytesLeft == 0 && !AwaitPDU()) return false;
    if (pdata.bytesLeft == 0 && !link_->GetByte(type)) {
      CloseLink();
      return false;
    }
    switch (type) {
      case kAssociateRQ:
        WriteLog("ERROR, PDU_Service::Read Associate-RQ");
        Abort(kAbortServiceProvider, kAbortUnexpectedPDU);
        return false;
      case kAssociateAC:
        WriteLog("ERROR, PDU_Service::Read Associate-AC");
        Abort(kAbortServiceProvider, kAbortUnexpectedPDU);
        return false;
      case kAssociateRJ:
        WriteLog("ERROR, PDU_Service::Read Associate-RJ");
        Abort(kAbortServiceProvider, kAbortUnexpectedPDU);
        return false;
      case kPDataTF:
        if (!pdata.ReadDynamic(*link_)) {
          WriteLog("ERROR, PDU_Service::Read, pdata.ReadDynamic(Link)");
          if (link_->ChannelFailed()) CloseLink();
          else Abort(kAbortServiceProvider, pdata.OverBudget() ? kAbortReasonNotSpecified : kAbortInvalidParameter);
          return false;
        }
        break;
      case kReleaseRQ:
        if (!releaseRQ.ReadDynamic(*link_)) {
          if (link_->ChannelFailed()) CloseLink();
          else Abort(kAbortServiceProvider, kAbortInvalidParameter);
          return false;
        }
        if (Protocol()) WriteLog("INFO, PDU_Service::Read Release-RQ");
        // The link is not closed here: the caller gets false, and the destructor closes a
        // connection that is still up after the answer has left.
        releaseRP.Write(*link_);
        return false;
      case kReleaseRP:
        WriteLog("WARNING, PDU_Service::Read Release-RSP");
        CloseLink();
        return false;
      case kAbort:
        WriteLog("WARNING, PDU_Service::Read Abort-RQ");
        CloseLink();
        return false;
      default:
        WriteLog("ERROR, PDU_Service::Read Protocol Error");
        Abort(kAbortServiceProvider, kAbortUnrecognizedPDU);
        return false;
    }
  }
  if (!ParseRawVRIntoDCM(pdata.valueBuffer, message, pdata.presentationContextID)) {
    WriteLog("ERROR, PDU_Service::Read ParseRawVRIntoDCM()");
    // The PDUs were read without error and only turning them into a message failed, so the source
    // is the service user, not the provider.
    Abort(kAbortServiceUser, kAbortReasonNotSpecified);
    return false;
  }
  return true;
}

// Whatever the answer to the release, the connection is then closed if still up; a link already
// down only has its read state cleared.
bool PDU_Service::Close() {
  pdata.ClearReadState();
  if (IsConnected()) {
    releaseRQ.Write(*link_);
    releaseRP.Read(*link_);  // the answer is waited for at most the socket's time-out
    if (IsConnected()) link_->Channel()->CloseAfterSending(kClosingWaitMilliseconds);
  }
  return true;
}

}  // namespace vrk
