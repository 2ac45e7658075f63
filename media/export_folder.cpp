#include "media/export_folder.h"

#include <memory>

#include "core/log_writer.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "display/image_display.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reports/pdf_doc.h"
#include "reports/report_template.h"

namespace vrk {

namespace {

constexpr const char* kEncapsulatedPDF = "1.2.840.10008.5.1.4.1.1.104.1";

// Everything here goes onto a medium: readable by whoever reads it.
bool WriteBytes(const std::string& target, const uint8_t* data, size_t size) {
  std::string error;
  if (platform::WriteFileAtomically(target, data, size, error, platform::kMediumModes.file)) return true;
  WriteLog("ERROR, writing " + target + ", " + error);
  return false;
}

bool IsItem(const DcmTag& tag) { return tag.group == 0xFFFE; }
bool OpensNesting(const DcmTag& tag) {
  return tag.length == kUndefinedLength &&
         (tag.vr == "SQ" || (tag.group == 0xFFFE && tag.element == 0xE000));
}
bool ClosesNesting(const DcmTag& tag) {
  return tag.group == 0xFFFE && (tag.element == 0xE00D || tag.element == 0xE0DD);
}

bool ExportReport(const std::string& target, const DcmObj& dataSet) {
  ReportTemplate report;
  if (!report.ReadSR(dataSet)) {
    WriteLog("ERROR, SaveAs_IHE_PDI, ERROR reading DICOM SR");
    return false;
  }
  PDFDoc pdf;
  std::vector<uint8_t> stream;
  return pdf.Create(report, stream) && !stream.empty() && WriteBytes(target, stream.data(), stream.size());
}

// Converts one object into the export folder and adds what it wrote to `files`; the
// first object read gives the study's patient texts.
void ExportObject(const std::string& exportFolder, const std::string& fileName, std::vector<std::string>& files,
                  std::string& patientName, std::string& patientID, std::string& studyDate) {
  auto dataSet = std::make_unique<DcmObj>();
  if (!dataSet->Read(fileName)) return;
  const std::string sopClass = Trim(dataSet->GetString(0x0008, 0x0016));
  const std::string uid = Trim(dataSet->GetString(0x0008, 0x0018));
  if (patientName.empty()) {
    studyDate = dataSet->GetString(0x0008, 0x0020);
    patientID = dataSet->GetString(0x0010, 0x0020);
    patientName = dataSet->GetString(0x0010, 0x0010);
  }
  if (!IsExportName(uid)) return;
  const std::string base = exportFolder + uid;
  if (IsVLClass(sopClass) && ExtractVideo(base + ".mp4", *dataSet)) files.push_back(base + ".mp4");
  if (IsImageClass(sopClass)) {
    ImageDisplay display;
    if (display.CreateJPEG(*dataSet, fileName, base + ".jpg", 1.0, 0, 0, platform::kMediumModes.file))
      files.push_back(base + ".jpg");
  } else if (IsSRClass(sopClass)) {
    if (ExportReport(base + ".pdf", *dataSet)) files.push_back(base + ".pdf");
  } else if (sopClass == kEncapsulatedPDF) {
    if (ExtractPDF(base + ".pdf", *dataSet)) files.push_back(base + ".pdf");
  }
}

}  // namespace

bool IsExportName(const std::string& uid) {
  if (uid.empty() || uid.size() > 64) return false;
  for (char c : uid)
    if (c != '.' && (c < '0' || c > '9')) return false;
  return true;
}

std::string IndexHtmlName(int32_t studyNumber) {
  return studyNumber == 0 ? "INDEX.HTML" : "INDEX" + std::to_string(studyNumber) + ".HTML";
}

std::vector<std::string> SaveAs_IHE_PDI(const std::string& jobFolder, int32_t studyNumber,
                                        const std::vector<std::string>& fileNames,
                                        const std::function<void()>& objectDone) {
  const std::string exportFolder = jobFolder + "IHE_PDI/";
  platform::MakeDirectories(exportFolder, platform::kMediumModes.folder);
  std::vector<std::string> files;
  std::string patientName, patientID, studyDate;
  for (const std::string& fileName : fileNames) {
    ExportObject(exportFolder, fileName, files, patientName, patientID, studyDate);
    if (objectDone) objectDone();
  }
  WriteIndexHtml(jobFolder, studyNumber, patientID, patientName, studyDate, files);
  return files;
}

std::string IndexHtmlText(const std::string& patientID, const std::string& patientName,
                          const std::string& studyDate, const std::vector<std::string>& fileList) {
  const auto escape = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
    }
    return out;
  };
  const auto nameOf = [](const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  };
  const auto hasExtension = [](const std::string& path, const std::string& extension) {
    return path.size() >= extension.size() && path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
  };
  std::string page;
  const auto line = [&page](const std::string& text) { page += text + "\r\n"; };
  const std::string name = escape(patientName);
  line("<HTML><HEAD>");
  line("<TITLE>" + name + "</TITLE>");
  line("</HEAD><body>");
  line("<p><div><b>Patient Name:</b> " + name + "</div><br>");
  line("<div><b>Patient ID:</b> " + escape(patientID) + "</div><br>");
  line("<div><b>Study Date:</b> " + escape(DisplayDate(studyDate)) + "</div><br></p>");
  line("<center>");
  line("<table>");
  for (const std::string& file : fileList)
    if (hasExtension(file, ".pdf")) line("<tr><td><a href=\"IHE_PDI/" + nameOf(file) + "\">PDF</a></td></tr>");
  line("</table>");
  line("<table>");
  for (const std::string& file : fileList)
    if (hasExtension(file, ".mp4")) line("<tr><td><a href=\"IHE_PDI/" + nameOf(file) + "\">VIDEO</a></td></tr>");
  line("</table>");
  line("<table><tr>");
  for (size_t k = 0; k < fileList.size(); ++k) {
    if (hasExtension(fileList[k], ".jpg")) {
      const std::string file = nameOf(fileList[k]);
      line("<td><a href=\"IHE_PDI/" + file + "\"><img src=\"IHE_PDI/" + file + "\" width=\"200\"></a></td>");
    }
    if ((k + 1) % 5 == 0) line("</tr><tr>");
  }
  line("</tr></table>");
  line("</body>");
  line("</html>");
  return page;
}

bool WriteIndexHtml(const std::string& folder, int32_t studyNumber, const std::string& patientID,
                    const std::string& patientName, const std::string& studyDate,
                    const std::vector<std::string>& fileList) {
  const std::string page = IndexHtmlText(patientID, patientName, studyDate, fileList);
  return WriteBytes(folder + IndexHtmlName(studyNumber), reinterpret_cast<const uint8_t*>(page.data()),
                    page.size());
}

bool ExtractPDF(const std::string& target, const DcmObj& dataSet) {
  int depth = 0;
  for (size_t i = 0; i < dataSet.Count(); ++i) {
    const DcmTag& tag = dataSet.At(i);
    if (OpensNesting(tag)) ++depth;
    if (depth == 0 && tag.group == 0x0008 && tag.element == 0x0016 &&
        Trim(dataSet.GetString(0x0008, 0x0016)) != kEncapsulatedPDF)
      return false;
    if (depth == 0 && tag.group == 0x0042 && tag.element == 0x0011)
      return tag.HasValue() && WriteBytes(target, tag.data.data(), tag.data.size());
    if (ClosesNesting(tag)) --depth;
  }
  return false;
}

bool ExtractVideo(const std::string& target, const DcmObj& dataSet) {
  int depth = 0, state = 0;
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < dataSet.Count() && depth >= 0; ++i) {
    const DcmTag& tag = dataSet.At(i);
    if (OpensNesting(tag)) ++depth;
    if (depth == 0) {
      if (state == 0 && tag.group == 0x7FE0 && tag.element == 0x0010 && tag.length == kUndefinedLength) {
        state = 1;
      } else if (state >= 1) {
        if (!IsItem(tag)) return false;
        if (state == 1)
          state = 2;  // the Basic Offset Table
        else if (tag.element == 0xE000 && tag.HasValue())
          stream.insert(stream.end(), tag.data.begin(), tag.data.end());
      }
    }
    if (ClosesNesting(tag)) --depth;
  }
  return !stream.empty() && WriteBytes(target, stream.data(), stream.size());
}

}  // namespace vrk
