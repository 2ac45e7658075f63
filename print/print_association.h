#pragma once
// The association of a DICOM print session: one presentation context for the print
// management meta SOP class, implicit VR little endian only, on which every message of
// the session travels.
#include <string>

#include "net/pdu_service.h"

namespace vrk {

inline constexpr const char* kGrayscalePrintMeta = "1.2.840.10008.5.1.1.9";
inline constexpr const char* kColorPrintMeta = "1.2.840.10008.5.1.1.18";

// Pads or cuts both AE titles to 16 characters, proposes the DICOM application context
// and the one presentation context, sets the socket's time-out, connects and negotiates.
// True when the printer accepted the context.
bool OpenPrintAssociation(PDU_Service& pdu, const std::string& callingAET, const std::string& calledAET,
                          const std::string& host, const std::string& port, const std::string& abstractSyntax,
                          int timeoutSeconds);

}  // namespace vrk
