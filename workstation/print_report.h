#pragma once
// Report texts on paper: the text alone drawn as bitmap report pages, and the pages
// printed one to a sheet.
#include <QImage>
#include <QPrinter>
#include <string>
#include <vector>

namespace vrk {

// The pages of a report text ("\r\n" line breaks, the reports' 8-bit text) drawn
// without template, header, patient or study blocks.
std::vector<QImage> ReportTextPages(const std::string& text);

// Prints each page on one sheet of `printer` (set up by the caller's print dialog, or a
// PDF file), stretched over the whole printable area. True when the job was completed.
// `documentName` becomes the job's name, cut to 255 characters.
bool PrintReport(const std::string& documentName, const std::vector<QImage>& pages, QPrinter& printer);

}  // namespace vrk
