#pragma once
// An association over memory, for tests of what we write and how we read answers
// without a socket: context 1 accepted in implicit VR little endian.
#include <memory>
#include <vector>

#include "core/dcm_obj.h"
#include "net/byte_channel.h"
#include "net/pdu_service.h"

namespace vrk::test {

inline std::unique_ptr<PDU_Service> Established(std::vector<uint8_t> input = {}) {
  auto pdu = std::make_unique<PDU_Service>(std::make_unique<MemoryChannel>(std::move(input)));
  PresentationContextAccept context;
  context.presentationContextID = 1;
  context.result = 0;
  context.SetTransferSyntax("1.2.840.10008.1.2");
  pdu->acceptedContexts.push_back(context);
  pdu->pdata.presentationContextID = 1;
  return pdu;
}

// What the association wrote.
inline const std::vector<uint8_t>& Sent(PDU_Service& pdu) {
  return static_cast<MemoryChannel*>(pdu.Link().Channel())->Sent();
}

// Every message `writer` sent, read back by another association.
inline std::vector<DcmObj> MessagesSentBy(PDU_Service& writer) {
  auto reader = Established(Sent(writer));
  std::vector<DcmObj> messages;
  DcmObj message;
  while (reader->Read(message)) messages.push_back(std::move(message));
  return messages;
}

}  // namespace vrk::test
