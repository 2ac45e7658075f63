#include "print/print_association.h"

#include "net/socket.h"
#include "net/unique_counter.h"

namespace vrk {

namespace {

constexpr const char* kApplicationContext = "1.2.840.10008.3.1.1.1";
constexpr const char* kImplicitLittleEndian = "1.2.840.10008.1.2";

std::string Title16(const std::string& title) {
  std::string padded = title.substr(0, 16);
  padded.resize(16, ' ');
  return padded;
}

}  // namespace

bool OpenPrintAssociation(PDU_Service& pdu, const std::string& callingAET, const std::string& calledAET,
                          const std::string& host, const std::string& port, const std::string& abstractSyntax,
                          int timeoutSeconds) {
  pdu.assocRQ.callingApTitle = Title16(callingAET);
  pdu.assocRQ.calledApTitle = Title16(calledAET);
  pdu.assocRQ.SetApplicationContext(kApplicationContext);
  // Message IDs and the context's ID start anew with each association.
  UniqReset();
  PresentationContext context;
  context.SetAbstractSyntax(abstractSyntax);
  context.AddTransferSyntax(kImplicitLittleEndian);
  pdu.assocRQ.AddPresentationContext(std::move(context));
  if (Socket* socket = pdu.GetSocket()) socket->SetTimeOut(timeoutSeconds);
  if (!pdu.Connect(host, port)) return false;
  for (const auto& accepted : pdu.acceptedContexts)
    if (accepted.abstractSyntax.uid == abstractSyntax) return true;
  return false;
}

}  // namespace vrk
