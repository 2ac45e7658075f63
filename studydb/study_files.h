#pragma once
// What the ticked studies of the list are in the study database: the row a deletion
// starts from, the object files a copy takes and the study a viewer opens.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "studydb/sqldb.h"
#include "studydb/study_tree.h"
#include "studydb/tables.h"

namespace vrk {

// The study's row as the deletion wants it: its UID with the patient's ID and name.
// False when there is no such study.
bool ReadStudyRow(SQLdb& db, const std::string& studyInstanceUID, StudyDB& study);

// The object files of one study, series by series in series-number order, appended to
// `files`; their size in units of 1,000 bytes (files not found count nothing). Series
// whose folder is no folder of the image store are logged and left out.
int64_t ListStudyFiles(SQLdb& db, const std::string& studyInstanceUID, std::vector<std::string>& files);

// The study with this UID as the study list reads it (without its series); null when
// the database holds none.
std::unique_ptr<DCMStudy> LoadStudy(const std::string& studyInstanceUID);

}  // namespace vrk
