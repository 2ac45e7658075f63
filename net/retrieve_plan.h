#pragma once
// What a C-MOVE request asks for, found in the study database before anything is sent:
// the objects of each series with their files, so that every response can carry the
// counts of the whole retrieve.
#include <string>
#include <vector>

#include "core/dcm_obj.h"

namespace vrk {

struct MoveObject {
  std::string sopInstanceUID;
  std::string sopClassUID;
  std::string path;  // empty when no file of the object was found
};

struct MoveSeries {
  std::string studyInstanceUID;
  std::string seriesInstanceUID;
  std::vector<MoveObject> objects;
};

struct MovePlan {
  std::vector<MoveSeries> series;
  bool queryFailed = false;
  size_t Total() const;
};

// Level "STUDY": every series of every study that the identifier matches.
void PlanStudies(const DcmObj& identifier, MovePlan& plan);
// Level "SERIES": every series of `studyInstanceUID` that the identifier matches.
void PlanSeries(const DcmObj& identifier, const std::string& studyInstanceUID, MovePlan& plan);
// Level "IMAGE": the objects named (one UID, or several separated by "\"), each of
// which must be a valid UID and a stored object of that series and study. False when
// a name is no valid UID.
bool PlanImages(const std::string& studyInstanceUID, const std::string& seriesInstanceUID,
                const std::string& sopInstanceUIDs, MovePlan& plan);

}  // namespace vrk
