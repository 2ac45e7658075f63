#pragma once
// Objects the workstation makes itself (reports, voice notes, films) go into the image
// store the way received ones do, through the store pipeline (store_pipeline.h): the
// file is written under a temporary name, flushed and moved into place, and only then
// registered; a registration that fails takes the new file away again, so no row ever
// stands without its file and no file of a new object replaces another.
#include <string>

#include "core/dcm_obj.h"

namespace vrk {

enum class SelfMadeWrite {
  // A new object: it never replaces a stored file or takes a registered UID. When its
  // SOP Instance UID turns out to be taken, it gets a new unique one in (0008,0018).
  NewObject,
  // A new version of an object the database already holds under the same SOP
  // Instance UID, study and series (an edited report): its file is replaced.
  ReplaceOwn,
};

// Writes the object under the program's own imagebox/ (an object being replaced stays
// where it is stored) and registers it with `origin` as its station name. True when
// both are done; `storedPath`, when given, receives the file's path. The object's
// Study, Series and SOP Instance UIDs must be valid UIDs. Every failure is logged.
bool StoreSelfMadeObject(DcmObj& dataSet, const std::string& origin, SelfMadeWrite mode,
                         std::string* storedPath = nullptr);

}  // namespace vrk
