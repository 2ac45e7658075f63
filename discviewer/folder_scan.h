#pragma once
// The study list of a medium without a DICOMDIR: every DICOM Part 10 file below a
// folder, read up to its image pixel module and placed in the study tree by its study,
// series and SOP instance UIDs. Studies, series and images keep the order in which
// their first file was met; nothing is sorted.
#include <string>
#include <vector>

#include "core/dcm_obj.h"
#include "studydb/study_tree.h"

namespace vrk {

// Appends to `paths` every file below `folder` that holds "DICM" at byte 128, in the
// order of the walk: a folder's entries in the file system's order, each subfolder
// walked where it is met. Links are not followed, and the walk goes no deeper than
// kMaxFolderDepth; a folder that cannot be read contributes nothing. The window gets
// its pending events after each file. True.
bool ScanFolder(const std::string& folder, std::vector<std::string>& paths);

// Reads the file's header and places it in `studies`: true when it was placed, false
// when its header cannot be read.
bool AddFileToStudyList(StudyNodes& studies, const std::string& path);

// The study texts from the data set's top-level elements (those inside sequences of
// undefined length are passed over); an element that is absent leaves its text.
void FillStudyFromDataset(DCMStudy& study, const DcmObj& dataSet);
// Finds or creates the series of the file in the study and places the file in it.
void AddSeriesToStudy(DCMStudy& study, const DcmObj& dataSet, const std::string& path);
// The series texts from every element of the data set, nested ones included, the
// last one met winning.
void FillSeriesFromDataset(DCMSeries& series, const DcmObj& dataSet);
// Adds an image entry unless the series holds its SOP Instance UID already.
void AddImageToSeries(DCMSeries& series, const DcmObj& dataSet, const std::string& path);

}  // namespace vrk
