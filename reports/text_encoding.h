#pragma once
// The one text policy of the reports: DICOM values and every text the reports hold
// internally are the 8-bit bytes they were stored as, read as Windows-1252 (Latin-1
// with the printable characters Windows puts at 0x80 to 0x9F). Texts change form only
// at the edges: XML templates and HTML report values arrive in UTF-8, drawing goes
// through QString, and libHaru's WinAnsiEncoding takes the bytes unchanged.
#include <QString>
#include <string>
#include <string_view>

namespace vrk {

// Windows-1252 bytes to UTF-8. The five codes that Windows-1252 leaves undefined map
// to the control characters of the same number, as Windows itself maps them.
std::string Cp1252ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1252 bytes. A character that Windows-1252 cannot hold becomes "?";
// a byte that does not begin a valid UTF-8 sequence is kept as it is (such text was
// already 8-bit).
std::string Utf8ToCp1252(std::string_view utf8);

QString Cp1252ToQString(std::string_view bytes);
std::string QStringToCp1252(const QString& text);

}  // namespace vrk
