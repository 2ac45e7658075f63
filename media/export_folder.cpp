/*
 * Turns a study's DICOM objects into files that a browser can open and writes an HTML page linking
 * them. SaveAs_IHE_PDI passes the objects one at a time to ExportObject, which picks the
 * conversion by SOP class and appends the path of each file really written. The patient texts are
 * gathered during the same pass, so the page can only be built after the last object. An object
 * that cannot be read or converted is left out, and the others go on.
 */
#include "media/export_folder.h"

#include <memory>

#include "core/log_writer.h"
#include "core/nesting.h"
#include "core/sop_classes.h"
#include "core/text_helpers.h"
#include "core/uid.h"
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

// The document is built in memory and written only when it is complete and not empty, so a report
// that fails to convert creates no file and gets no link.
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
  // While the name is still empty, an object overwrites all three texts at once, so they come from
  // the same object. This stands before the UID check: an object that cannot be exported may still
  // supply them.
  if (patientName.empty()) {
    studyDate = dataSet->GetString(0x0008, 0x0020);
    patientID = dataSet->GetString(0x0010, 0x0020);
    patientName = dataSet->GetString(0x0010, 0x0010);
  }
  // The UID becomes part of a path and later of a link. With digits and points only it can hold no
  // slash, and it needs no escaping in the page.
  if (!IsExportName(uid)) return;
  const std::string base = exportFolder + uid;
  // This test stands outside the chain below, so an object whose class passes both the video and
  // the image test can give two files, an MP4 and a JPEG.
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

bool IsExportName(const std::string& uid) { return IsValidUID(uid); }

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
    // Called even when the object was skipped, so a caller counting objects reaches its total.
    if (objectDone) objectDone();
  }
  // The page is written even when nothing could be converted; it then has the patient lines and
  // empty tables.
  WriteIndexHtml(jobFolder, studyNumber, patientID, patientName, studyDate, files);
  return files;
}

std::string IndexHtmlText(const std::string& patientID, const std::string& patientName,
                          const std::string& studyDate, const std::vector<std::string>& fileList) {
  // Works through the text once, character by character, so the ampersand of a replacement is not
  // itself replaced. Bytes other than the four listed pass unchanged, which keeps the patient
  // texts in whatever 8-bit encoding they arrived in.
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
  // The comparison respects case: ".pdf" matches but ".PDF" does not. It relies on the lower-case
  // extensions that ExportObject appends.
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
  // Links are relative to the page, which lies beside the IHE_PDI folder, so they hold wherever
  // the medium is mounted.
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
    // Breaks the row after entries 5, 10 and so on of the whole list, not of the pictures alone.
    // With a PDF as third entry, the first row holds four pictures.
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
  for (const auto& entry : NestedElements(dataSet)) {
    const DcmTag& tag = *entry.tag;
    if (!entry.step.TopLevel()) continue;
    // Elements are met in the order of the data set. As DICOM sorts them by tag, the class is
    // checked before the document (0042,0011) is reached, and another class ends the walk with
    // nothing written.
    if (tag.Is(0x0008, 0x0016) && Trim(dataSet.GetString(0x0008, 0x0016)) != kEncapsulatedPDF) return false;
    if (tag.Is(0x0042, 0x0011)) return tag.HasValue() && WriteBytes(target, tag.data.data(), tag.data.size());
  }
  return false;
}

// The stream is the fragments of the top-level encapsulated pixel data after its
// offset table. Past the pixel data only sequences may follow (a signature, say).
bool ExtractVideo(const std::string& target, const DcmObj& dataSet) {
  // The walk has two phases: everything is passed over until the top-level pixel data of undefined
  // length, then its fragments are collected. Given an empty offset table and fragments of 1000
  // and 500 bytes, the stream ends up 1500 bytes long.
  bool inPixelData = false, offsetTableSeen = false;
  std::vector<uint8_t> stream;
  for (const auto& entry : NestedElements(dataSet)) {
    const DcmTag& tag = *entry.tag;
    if (!inPixelData) {
      inPixelData = entry.step.TopLevel() && tag.Is(0x7FE0, 0x0010) && tag.IsUndefinedLength();
    } else if (entry.step.TopLevel()) {
      // Group FFFE holds the item and delimiter tags that belong to the encapsulation itself. Any
      // other top-level element that does not open a sequence rejects the object, even if
      // fragments were already collected.
      if (tag.group != 0xFFFE && !(entry.step.opens && tag.vr == "SQ")) return false;
    } else if (entry.step.fragment && entry.step.depth == 1) {
      if (offsetTableSeen && tag.HasValue()) stream.insert(stream.end(), tag.data.begin(), tag.data.end());
      // Set on the first fragment even when that is empty, because an offset table without entries
      // still takes the first place.
      offsetTableSeen = true;
    }
  }
  // Nothing has been written up to here, so the early return above leaves no partial video behind.
  return !stream.empty() && WriteBytes(target, stream.data(), stream.size());
}

}  // namespace vrk
