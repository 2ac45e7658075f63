#include "print/print_association.h"

#include "net/service_user.h"

namespace vrk {

bool OpenPrintAssociation(PDU_Service& pdu, const std::string& callingAET, const std::string& calledAET,
                          const std::string& host, const std::string& port, const std::string& abstractSyntax,
                          int timeoutSeconds) {
  // Message IDs and the context's ID start anew with each association (the opener
  // resets the unique counter).
  if (!OpenAssociationImplicit(&pdu, callingAET, calledAET, host, port, abstractSyntax, timeoutSeconds))
    return false;
  for (const auto& accepted : pdu.acceptedContexts)
    if (accepted.abstractSyntax.uid == abstractSyntax) return true;
  return false;
}

}  // namespace vrk
