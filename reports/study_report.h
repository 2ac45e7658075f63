#pragma once
// Report text to structured report: a radiology report written for a study becomes a
// DICOM Basic Text SR object of that study (sr_writer.h), in a report series of its
// own numbered from 900 up, or, when it was saved before, under its own SOP Instance
// UID in its own series. (The study tree lives in the database layer, which knows no
// reports: this is DCMStudy::Text2SR.)
#include <atomic>
#include <cstdint>
#include <string>

#include "core/dcm_obj.h"
#include "studydb/study_tree.h"

namespace vrk {

// The process-wide counter that ends the SOP Instance UIDs of new reports: the UID's
// last component is the counter + 1, after which the counter becomes (counter + 1)
// mod 100. It restarts with every run; the UIDs are checked against what is stored.
extern std::atomic<int32_t> ReportInstanceCounter;

// Builds the report object of `study` into `srObject`. `sopInstanceUID` is empty for
// a new report, or the SOP Instance UID of the report saved before; on success it
// holds the UID of the object built. False, with a log line and `srObject` untouched,
// when no Study, Series or SOP Instance UID can be had (no database, a report not
// stored for this study).
bool Text2SR(const DCMStudy& study, DcmObj& srObject, const std::string& reportText,
             const std::string& observerName, bool complete, std::string& sopInstanceUID);

}  // namespace vrk
