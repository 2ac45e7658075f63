#pragma once
// Texts between the program's 8-bit form and the windows. DICOM texts stay the bytes
// they were stored as, read as Windows-1252; the windows show them as plain text
// only (never as markup: a patient name is no HTML), with control characters turned
// into blanks so that a value cannot break a line or forge a layout.
#include <QString>
#include <string>
#include <string_view>

namespace vrk {

// A DICOM text, or any 8-bit text of the program, as a window shows it.
QString DicomText(std::string_view bytes);

// A text typed into a window as the 8-bit text the program keeps: Windows-1252, a
// character it cannot hold becoming "?".
std::string DicomBytes(const QString& text);

// Texts of the settings file (captions, hints, preset names) are UTF-8; control
// characters become blanks here too.
QString SettingText(std::string_view utf8);

}  // namespace vrk
