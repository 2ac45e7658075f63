// Writes the disc viewer's user manual as PDF with the system's own PDF writer: the
// manual's text flows over A4 pages as a report's text does.
//   vrk_manual_pdf <manual text> <PDF file>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "reports/pdf_doc.h"
#include "reports/report_template.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vrk_manual_pdf <manual text> <PDF file>\n");
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "vrk_manual_pdf: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string text;
  for (std::string line; std::getline(input, line);) text += line + "\r\n";
  vrk::ReportTemplate manual;
  manual.ParseStyle(".manual { font-family: Helvetica; font-size: 11px }");
  manual.ReportText.present = true;
  manual.ReportText.cssClass = "manual";
  manual.ReportText.text = text;
  vrk::PDFDoc writer;
  std::vector<uint8_t> pdf;
  std::string error;
  if (!writer.Create(manual, pdf) ||
      !vrk::platform::WriteFileAtomically(argv[2], pdf.data(), pdf.size(), error)) {
    std::fprintf(stderr, "vrk_manual_pdf: cannot write %s %s\n", argv[2], error.c_str());
    return 1;
  }
  return 0;
}
