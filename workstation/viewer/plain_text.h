#pragma once
// Texts of the settings file as the windows show them. The file is UTF-8; control
// characters become blanks so that a caption cannot break a line. (DICOM texts, read as
// Windows-1252, are shown through display/canvas.h's DisplayText.)
#include <QString>
#include <string_view>

namespace vrk {

QString SettingText(std::string_view utf8);

}  // namespace vrk
