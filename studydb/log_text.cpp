/*
 * Replaces control characters in texts meant for the log and holds patient texts back at log level
 * 0.
 */
#include "studydb/log_text.h"

#include "core/log_writer.h"

namespace vrk {

std::string LogSafe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    // Without the cast, bytes from 128 up could be negative and accented letters would turn into
    // "?".
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return safe;
}

std::string PatientText(std::string_view text) {
  return LogLevel.load(std::memory_order_relaxed) > 0 ? LogSafe(text) : std::string();
}

std::string PatientSuffix(std::string_view separator, std::string_view text) {
  const std::string shown = PatientText(text);
  return shown.empty() ? std::string() : std::string(separator) + shown;
}

}  // namespace vrk
