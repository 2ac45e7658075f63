#pragma once
// The study tree of a medium from its DICOMDIR: one DCMStudy per STUDY record, one
// DCMSeries per SERIES record (presentation states left out), one TImages per record
// below a series that names a file, each image's file resolved under the medium's
// folder.
#include <cstdint>
#include <string>
#include <vector>

#include "discviewer/dicomdir_records.h"
#include "discviewer/medium_path.h"
#include "discviewer/study_order.h"
#include "studydb/study_tree.h"

namespace vrk {

// The message for a DICOMDIR that is not a DICOM file.
inline constexpr const char* kNotDicomMessage = "Archivo no es DICOM";

struct DicomdirOptions {
  // The folder that holds the DICOMDIR; File IDs are resolved under it.
  std::string mediumFolder;
  // The viewer's image order setting: 0 sorts a series' images by instance number
  // (then File ID); any other value keeps the directory's order.
  int32_t imageSortOrder = 1;
  // The study grid's sort column; the list is sorted by it, ascending.
  int32_t sortColumn = kDiscColumnPatientName;
};

struct DicomdirOutcome {
  bool opened = false;    // the file was read
  bool notDicom = false;  // no "DICM" prefix: show kNotDicomMessage
  // What was wrong with the directory (loops, bad offsets, records cut short, unsafe
  // File IDs); what could be read is listed all the same.
  std::vector<std::string> problems;
};

// Replaces `studies` with the studies of the DICOMDIR at `path`; the number of studies.
int32_t LoadDicomdirStudies(StudyNodes& studies, const std::string& path,
                            const DicomdirOptions& options, DicomdirOutcome& outcome);
// The same from a reader whose file is open.
int32_t LoadDicomdirStudies(StudyNodes& studies, DicomdirReader& reader,
                            const DicomdirOptions& options, DicomdirOutcome& outcome);

// Gives the study its series from the SERIES records below it, sorted by series number;
// the number of series given.
int32_t LoadDicomdirSeries(DicomdirReader& reader, DCMStudy& study, TDirSeries records,
                           const DicomdirOptions& options, MediumFolder& medium);

// Gives the series its images from the records below it; the number of images.
int32_t LoadDicomdirImages(DicomdirReader& reader, DCMSeries& series, uint32_t offset,
                           const DicomdirOptions& options, MediumFolder& medium);

// The modalities of a study's series joined by "\", each added once (a modality that
// already occurs anywhere in the text is not added again). A study has a few
// modalities: the list stops growing at kMaxModalityList characters, so that a
// directory of many series is read in time proportional to its size.
inline constexpr size_t kMaxModalityList = 1024;
std::string ModalityList(const TDirSeries& series);

// Gives each series of the study that has no description the Series Description of its
// first image's file (read up to its pixel data): the SERIES records that dcmmkdir
// writes carry none. Series whose file has none, or cannot be read, stay as they are.
void CompleteSeriesDescriptions(DCMStudy& study);

// The DICOMDIR in a folder, its name matched without regard to case; empty when the
// folder holds none.
std::string FindDicomdir(const std::string& folder);

}  // namespace vrk
