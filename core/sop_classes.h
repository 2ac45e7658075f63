#pragma once
// Families of SOP classes and the transfer syntaxes the codec layer knows. Each test
// compares the whole argument byte for byte with its fixed list: no trimming.
#include <string_view>

namespace vrk {

bool IsServiceClass(std::string_view uid);
bool IsSRClass(std::string_view uid);
bool IsECGClass(std::string_view uid);
bool IsPDFClass(std::string_view uid);
bool IsVLClass(std::string_view uid);
bool IsNonImageClass(std::string_view uid);
bool IsImageClass(std::string_view uid);
bool IsKnownTransferSyntax(std::string_view uid);

}  // namespace vrk
