#pragma once
// The work behind the main window's buttons that act on the ticked studies: deleting
// them, listing their files for the archive window, and taking them for the viewer.
// Studies are named by their Study Instance UIDs, never by grid rows, so a sort or a
// refill of the grid can never make an action reach another study. All of it runs on
// the window's thread; `between` is called between two studies (and while a long step
// waits) so that the window can handle its events.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "studydb/study_tree.h"

namespace vrk {

using BetweenSteps = std::function<void()>;

// The Delete button's question, line by line, naming the studies it would delete:
// after the question and an empty line, patient name and study date (as dates are
// shown) of the first kNamedStudies, one a line, then how many more there are. The
// window shows each line's text (a name's control characters left out).
inline constexpr size_t kNamedStudies = 5;
std::vector<std::string> DeleteQuestion(const std::vector<const DCMStudy*>& studies);

// TFindForm::DeleteBtnClick after its question: deletes each study (its series, rows,
// files and emptied folders, under whichever image root holds them) on one read-write
// connection, then compacts the database off the window's thread. Logs "INFO, Start
// Deleting studies..." and "INFO, Finished Deleting studies...". How many studies
// went; -1 when the database did not open ("ERROR, Couldn't open zelvani database").
int32_t DeleteStudies(const std::vector<std::string>& studyInstanceUIDs, const BetweenSteps& between);

// Deletes one series of a study (TFindForm::Delete1Click after its question); true
// when its objects, files and row are gone. Logs "ERROR, Couldn't delete series: "
// when not, and "ERROR, Couldn't open zelvani database" when the database is closed.
bool DeleteSeries(const std::string& studyInstanceUID, const std::string& seriesInstanceUID);

// Runs VACUUM on a connection of its own on another thread; the window's thread calls
// `between` until it is done. The space of deleted rows returns to the disk.
void CompactStudyDatabase(const BetweenSteps& between);

// TFindForm::GetCheckedStudies: appends to `files` the file of every object of the
// studies, as "{series folder}{SOP Instance UID}.dcm" relative to the image root, series
// in the order of their numbers; the size of those found in either image root, in
// units of 1,000,000 bytes (each file's size in units of 1,000 summed, then divided by
// 1,000, both truncated). Series whose stored folder is not a folder of the store are
// left out and logged.
int32_t GetCheckedStudies(const std::vector<std::string>& studyInstanceUIDs, std::vector<std::string>& files);

// The View button's studies: the first six of the ticked ones in their order, each a
// new node with the study's texts from the database and its series with their images;
// a study the database no longer holds is skipped.
inline constexpr size_t kMaximumViewedStudies = 6;
std::vector<std::unique_ptr<DCMStudy>> StudiesToView(const std::vector<std::string>& studyInstanceUIDs,
                                                     const DocumentOpener& openDocument);

}  // namespace vrk
