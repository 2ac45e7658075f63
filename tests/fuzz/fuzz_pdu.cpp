// Fuzz target: the upper-layer PDU readers. The first byte picks the reader: the body
// of an A-ASSOCIATE-RQ or -AC (with a round trip through our writer where it parses),
// a stream of P-DATA-TF PDUs read in small pieces from memory, or the fixed-size PDUs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "net/pdata_tf.h"
#include "net/pdu_association.h"
#include "net/pdu_release.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encode gives the whole PDU, while Parse takes only what follows the six-byte header (type,
// reserved byte, four-byte length), so the header is cut off here.
template <typename PDU>
Bytes BodyOf(PDU& pdu) {
  const Bytes whole = pdu.Encode(nullptr);
  return Bytes(whole.begin() + 6, whole.end());
}

void SameUserInformation(const vrk::UserInformation& a, const vrk::UserInformation& b) {
  if (a.maxSubLength.maximumLength != b.maxSubLength.maximumLength || a.impClass.uid != b.impClass.uid ||
      a.impVersion.uid != b.impVersion.uid)
    std::abort();
  // The identity is compared only when it has a primary field. The secondary field is held to its
  // first 32000 bytes: one of 40000 must come back as those 32000.
  if (!a.userIdentity.primaryField.empty() &&
      (a.userIdentity.primaryField != b.userIdentity.primaryField ||
       a.userIdentity.secondaryField.substr(0, 32000) != b.userIdentity.secondaryField))
    std::abort();
}

void SameHeader(const vrk::AssociationPDU& a, const vrk::AssociationPDU& b) {
  if (a.calledApTitle != b.calledApTitle || a.callingApTitle != b.callingApTitle ||
      a.applicationContext.uid != b.applicationContext.uid)
    std::abort();
  SameUserInformation(a.userInformation, b.userInformation);
}

// A body that does not parse is a proper refusal and ends the run. Once it has parsed, what our
// writer makes of it must parse again and say the same; an abort is how a difference reaches the
// fuzzer.
void Request(const Bytes& body) {
  vrk::AAssociateRQ rq;
  if (!rq.Parse(static_cast<uint32_t>(body.size()), body, nullptr)) return;
  // The item's length field has 16 bits and does not count the item's own four header bytes, so a
  // context of 65539 bytes still fits and one of 65540 does not.
  for (auto& context : rq.presentationContexts)
    if (context.Size() - 4 > UINT16_MAX) return;  // our writer refuses such a context
  const Bytes again = BodyOf(rq);
  vrk::AAssociateRQ back;
  if (!back.Parse(static_cast<uint32_t>(again.size()), again, nullptr)) std::abort();
  SameHeader(rq, back);
  // Equal counts are settled first, since the loop indexes both lists with the same i.
  if (back.presentationContexts.size() != rq.presentationContexts.size()) std::abort();
  for (size_t i = 0; i < rq.presentationContexts.size(); ++i) {
    const auto& a = rq.presentationContexts[i];
    const auto& b = back.presentationContexts[i];
    if (a.presentationContextID != b.presentationContextID || a.abstractSyntax.uid != b.abstractSyntax.uid ||
        a.transferSyntaxes.size() != b.transferSyntaxes.size())
      std::abort();
  }
}

// The same round trip as Request, but this Parse answers with an outcome instead of a bool:
// everything except Ok counts as a refusal the first time and as a failure the second.
void Accept(const Bytes& body) {
  vrk::AAssociateAC ac;
  if (ac.Parse(static_cast<uint32_t>(body.size()), body, nullptr) != vrk::AssociateACRead::Ok) return;
  const Bytes again = BodyOf(ac);
  vrk::AAssociateAC back;
  if (back.Parse(static_cast<uint32_t>(again.size()), again, nullptr) != vrk::AssociateACRead::Ok) std::abort();
  SameHeader(ac, back);
  if (back.presentationContextAccepts.size() != ac.presentationContextAccepts.size()) std::abort();
  for (size_t i = 0; i < ac.presentationContextAccepts.size(); ++i) {
    const auto& a = ac.presentationContextAccepts[i];
    const auto& b = back.presentationContextAccepts[i];
    if (a.presentationContextID != b.presentationContextID || a.result != b.result ||
        a.transferSyntax.uid != b.transferSyntax.uid)
      std::abort();
  }
}

// The loop has no count of its own: it ends with the input, at an unknown type or at the first
// reader that fails.
void Stream(const Bytes& input, uint8_t selector) {
  vrk::Buffer link(std::make_unique<vrk::MemoryChannel>(input, 1 + selector % 61));
  vrk::PDataTF pdata;
  pdata.maxDataSetBytes = 1 << 20;
  for (;;) {
    uint8_t type = 0;
    // A type byte stands only at the start of a PDU. While bytesLeft is above zero a P-DATA-TF is
    // still partly unread, so no byte is taken here and the switch goes back to 0x04 by itself.
    if (pdata.bytesLeft == 0 && !link.GetByte(type)) return;
    bool ok = false;
    switch (pdata.bytesLeft > 0 ? 0x04 : type) {
      case 0x03: ok = vrk::AAssociateRJ().ReadDynamic(link); break;
      case 0x04:
        ok = pdata.ReadDynamic(link);
        if (ok && pdata.messageComplete) pdata.valueBuffer.TakeIncoming();
        break;
      case 0x05: ok = vrk::AReleaseRQ().ReadDynamic(link); break;
      case 0x06: ok = vrk::AReleaseRP().ReadDynamic(link); break;
      case 0x07: ok = vrk::AAbortRQ().ReadDynamic(link); break;
      // Types 0x01 and 0x02, the association request and its acceptance, end the stream as well;
      // their bodies are covered by Request and Accept.
      default: return;
    }
    if (!ok) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Bytes rest(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: Request(rest); break;
    case 1: Accept(rest); break;
    // Selectors 2 and 3 both come here, and the full byte sets the piece size: 7 gives 1 + 7 % 61
    // = 8 bytes.
    default: Stream(rest, data[0]); break;
  }
  return 0;
}
