#pragma once
// Texts from data sets on their way into a log line.
#include <string>
#include <string_view>

namespace vrk {

// The text with every control character shown as "?", so that a received value can
// never start a log line of its own.
std::string LogSafe(std::string_view text);

// A patient's name or ID for a log line: the text (as LogSafe gives it) from the
// information level up; below it, nothing, so that logs kept at the default level
// hold no patient identity.
std::string PatientText(std::string_view text);

// `separator` and the patient's text, when PatientText gives one and the text is not
// empty; else nothing: a line never ends in a separator with nothing after it.
std::string PatientSuffix(std::string_view separator, std::string_view text);

}  // namespace vrk
