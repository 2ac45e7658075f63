/*
 * Carries a study's report from viewer to store with no window code. HandOver only records the
 * study copy, file and viewer index and clears `loaded`; Load then fills the report fields from
 * which Caption, EarlierText and EditText make the shown texts. Save passes the typed text through
 * TextToStore into a fresh object and stores it. Two pieces of state steer this: `complete` with a
 * non-empty `reportText` means addendum mode, and an empty `reportUID` means the save creates a
 * new object.
 */
#include "workstation/report_editor.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text_helpers.h"
#include "platform/program_folder.h"
#include "reports/sr_text.h"
#include "reports/study_report.h"
#include "reports/text_encoding.h"
#include "studydb/image_store.h"
#include "studydb/self_made_object.h"

namespace vrk {

namespace {

// A starting text is a page or two; anything far larger is no starting text.
constexpr std::uintmax_t kMaxStartingText = 1 << 20;

std::string Lower(std::string text) {
  // tolower is undefined for a negative char, which a byte above 0x7F can be, hence the unsigned
  // cast.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A name that can only be a file directly in the templates folder.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.front() != '.';
}

// The regular file of that name in `folder`, matched without regard to case (an exact
// match first); empty when there is none.
std::filesystem::path FindFileNoCase(const std::filesystem::path& folder, const std::string& name) {
  std::error_code error;
  const std::filesystem::path exact = folder / name;
  if (std::filesystem::is_regular_file(exact, error)) return exact;
  const std::string wanted = Lower(name);
  // A missing or unreadable folder sets `error` instead of throwing, so the loop does not run and
  // the result is empty.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (Lower(it->path().filename().string()) == wanted && it->is_regular_file(error)) return it->path();
  }
  return {};
}

// Line breaks of any kind as "\r\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    // "\r\n" is consumed as one break, so "a\r\nb" stays as it is, while a lone '\r' or '\n' grows
    // to two characters.
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ReadStartingText(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxStartingText) return {};
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return WithCrLf(Utf8ToCp1252(bytes));
}

}  // namespace

void CopyStudyTexts(const DCMStudy& from, DCMStudy& to) {
  to.PatientID = from.PatientID;
  to.PatientName = from.PatientName;
  to.PatientBD = from.PatientBD;
  to.PatientSex = from.PatientSex;
  to.StudyInstanceUID = from.StudyInstanceUID;
  to.StudyDate = from.StudyDate;
  to.StudyTime = from.StudyTime;
  to.StudyModality = from.StudyModality;
  to.InstitutionName = from.InstitutionName;
  to.StudyDescription = from.StudyDescription;
  to.AccessionNumber = from.AccessionNumber;
  to.ReferPhysician = from.ReferPhysician;
  to.StudyID = from.StudyID;
  to.StudyPath = from.StudyPath;
  to.ReportStatus = from.ReportStatus;
}

std::string ReportStatusText(bool modified, int32_t statusIndex) {
  std::string text = modified ? "Text: Modified" : "Text: Non Modified";
  // The check keeps the index inside kReportStatusNames; a combo box without a selection gives -1
  // and no status part.
  if (statusIndex >= 0 && statusIndex <= kAddendumStatus) text += std::string(", Status: ") + kReportStatusNames[statusIndex];
  return text;
}

std::string StartingReportText(const std::string& studyDescription, bool* found) {
  if (found) *found = false;
  const std::filesystem::path folder = platform::ProgramFolder() + "templates";
  std::string name = Trim(studyDescription);
  // "Head/Neck" becomes "Head/Neck.txt", which holds a separator, so default.txt is taken; "Chest"
  // looks for "Chest.txt" first.
  name = name.empty() || !IsPlainFileName(name + ".txt") ? "default.txt" : name + ".txt";
  std::filesystem::path path = FindFileNoCase(folder, name);
  if (path.empty()) path = FindFileNoCase(folder, "default.txt");
  if (path.empty()) return {};
  if (found) *found = true;
  return ReadStartingText(path);
}

void ReportEditor::HandOver(const DCMStudy& fromViewer, const std::string& file, int32_t index) {
  CopyStudyTexts(fromViewer, study);
  reportFile = file;
  viewerIndex = index;
  loaded = false;
}

void ReportEditor::Load() {
  loadedReport = std::make_unique<DcmSRObj>();
  complete = false;
  reportUID.clear();
  observer.clear();
  reportText.clear();
  reportDate.clear();
  statusIndex = 0;
  if (!reportFile.empty() && loadedReport->Read(reportFile)) {
    SRText reader;
    // ToText has to run first: the date, completion flag and observer are taken from the same
    // reader afterwards.
    reportText = reader.ToText(*loadedReport, false);
    reportDate = reader.reportDate;
    complete = reader.complete;
    observer = reader.observerName;
    reportUID = loadedReport->GetString(0x0008, 0x0018);
  }
  if (AddendumMode()) statusIndex = kAddendumStatus;
  // Set after a failed read too: the empty `reportUID` then makes this a new report, and later
  // activations do not try the file again.
  loaded = true;
}

std::string ReportEditor::Caption() const {
  return study.PatientID + ", " + study.PatientName + " (" + DisplayDate(study.PatientBD) + ", " +
         study.PatientSex + ") - " + study.StudyDescription + " - " + DisplayDate(study.StudyDate) + " - " +
         study.ReferPhysician;
}

std::string ReportEditor::EarlierText() const {
  if (!AddendumMode()) return {};
  return "REPORT - " + DisplayDate(reportDate) + ":\r\n" + reportText;
}

std::string ReportEditor::EditText(bool* fromTemplate) const {
  if (fromTemplate) *fromTemplate = false;
  if (AddendumMode()) return {};
  // A report that was read but has no text also gets the starting text, yet keeps its `reportUID`,
  // so a save still replaces it.
  if (!reportText.empty()) return reportText;
  return StartingReportText(study.StudyDescription, fromTemplate);
}

std::string ReportEditor::TextToStore(const std::string& typed) const {
  if (!AddendumMode()) return typed;
  // Blank input stores the earlier text unchanged, without an empty addendum heading.
  if (Trim(typed).empty()) return reportText;
  return reportText + "\r\n\r\nADDENDUM - " + DisplayDate(LocalDate()) + ":\r\n" + typed;
}

ReportEditor::SaveResult ReportEditor::Save(const std::string& typed, std::string* storedPath) {
  DcmSRObj report;
  // Text2SR works with a copy, so a failed build or store leaves `reportUID` as it was.
  std::string uid = reportUID;
  if (!Text2SR(study, report, TextToStore(typed), observer, complete, uid)) return SaveResult::kNotBuilt;
  const SelfMadeWrite mode = reportUID.empty() ? SelfMadeWrite::NewObject : SelfMadeWrite::ReplaceOwn;
  if (!StoreSelfMadeObject(report, "FROMREPORT", mode, storedPath)) return SaveResult::kNotStored;
  // From here on a further save replaces this object instead of creating another.
  reportUID = report.GetString(0x0008, 0x0018);
  return SaveResult::kStored;
}

}  // namespace vrk
