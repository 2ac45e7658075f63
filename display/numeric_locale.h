#pragma once
// Making a QApplication or QGuiApplication sets the C library's locale from the
// environment (setlocale(LC_ALL, "")). The system writes and reads its numbers with the
// C library: DICOM decimal strings, settings, PDF and log text, all of which take a "."
// whatever the desktop's language, so a German desktop would write 1.5 as "1,5" and read
// "1.2" back as 1. Every program calls this right after making its application object;
// Qt's own display of numbers follows QLocale and stays as it is.
namespace vrk {

void KeepNumbersInTheCLocale();

}  // namespace vrk
