#pragma once
// The report editor's logic without its window: what a viewer hands over, the load of
// a report (a new one with its starting text, one to edit, or a complete one to amend),
// the texts the window shows, and the save of the typed text as a Basic Text SR of the
// study in the database and the image store.
//
// Texts here are the reports' 8-bit text (text_encoding.h) with "\r\n" line breaks;
// the window converts at its edge.
#include <cstdint>
#include <memory>
#include <string>

#include "core/dcm_obj.h"
#include "studydb/study_tree.h"

namespace vrk {

// The report objects the editor reads and builds.
class DcmSRObj : public DcmObj {};

// Copies the patient and study texts of a study (not its series). The editor keeps its
// own copy: the viewer's study may go away while the editor is open.
void CopyStudyTexts(const DCMStudy& from, DCMStudy& to);

// The status box's texts by index, and the status bar's line.
inline constexpr const char* kReportStatusNames[] = {"Preliminary", "Dictated", "Transcribed", "Final",
                                                     "Addendum"};
inline constexpr int32_t kAddendumStatus = 4;
std::string ReportStatusText(bool modified, int32_t statusIndex);

// The starting text of a new report: templates/<StudyDescription>.txt, else
// templates/default.txt, else empty. A description that would name anything but a file
// directly in templates/ falls back to default.txt; names are matched without regard
// to case (templates are often made on Windows). The text is read as the reports' 8-bit
// text, with "\r\n" line breaks. `found` tells whether a file was read.
std::string StartingReportText(const std::string& studyDescription, bool* found = nullptr);

class ReportEditor {
 public:
  enum class SaveResult { kStored, kNotBuilt, kNotStored };

  // What the viewer hands over before it shows the window: the study of its active
  // cell, the file of the structured report shown there (empty for any other image).
  void HandOver(const DCMStudy& study, const std::string& reportFile, int32_t viewerIndex);

  // The load of an activation: reads the report file, or starts a new report when it is
  // empty or cannot be read. Sets `loaded`.
  void Load();

  bool AddendumMode() const { return complete && !reportText.empty(); }
  // The window's caption: the patient and study texts of the study.
  std::string Caption() const;
  // The read-only text above the editor in addendum mode: "REPORT - " + date + ":" and
  // the earlier text; empty otherwise.
  std::string EarlierText() const;
  // What the editor's text starts with: the report's text when it is edited, nothing
  // in addendum mode, the starting text for a new report.
  std::string EditText(bool* fromTemplate = nullptr) const;
  // What a save stores for the typed text: in addendum mode the earlier text with the
  // addendum below it under a heading of today's date, so the earlier text is never
  // lost; otherwise the typed text.
  std::string TextToStore(const std::string& typed) const;

  // Builds the report of the typed text and stores it: a new report in a new series, or
  // the loaded report under its own UIDs, replacing its earlier version. On success
  // `reportUID` names the stored object.
  SaveResult Save(const std::string& typed, std::string* storedPath = nullptr);

  int32_t statusIndex = 0;
  int32_t viewerIndex = 0;
  std::string reportText;
  std::string reportDate;
  std::string reportUID;
  std::string observer;
  std::string reportFile;
  DCMStudy study;
  std::unique_ptr<DcmSRObj> loadedReport;
  bool complete = false;
  bool loaded = false;
};

}  // namespace vrk
