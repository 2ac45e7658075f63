#pragma once
// What the tools that make objects for a study share: a program folder with its
// database, and the study of an existing file whose objects they join.
#include <filesystem>
#include <string>

#include "core/dcm_obj.h"
#include "core/scp_setup.h"
#include "platform/program_folder.h"
#include "studydb/schema.h"
#include "studydb/study_tree.h"

namespace vrk::tools {

inline void UseProgramFolder(const std::string& folder) {
  platform::SetProgramFolder(folder);
  SetScpSetup(DefaultScpSetup());
  if (!std::filesystem::exists(platform::ProgramFolder() + "database/zelvanipacs.db")) CreateDB();
}

inline bool StudyOf(const std::string& file, DCMStudy& study) {
  DcmObj ds;
  if (!ds.Read(file)) return false;
  study.PatientID = ds.GetString(0x0010, 0x0020);
  study.PatientName = ds.GetString(0x0010, 0x0010);
  study.PatientBD = ds.GetString(0x0010, 0x0030);
  study.PatientSex = ds.GetString(0x0010, 0x0040);
  study.StudyInstanceUID = ds.GetString(0x0020, 0x000D);
  study.StudyDate = ds.GetString(0x0008, 0x0020);
  study.StudyTime = ds.GetString(0x0008, 0x0030);
  study.InstitutionName = ds.GetString(0x0008, 0x0080);
  study.StudyDescription = ds.GetString(0x0008, 0x1030);
  study.AccessionNumber = ds.GetString(0x0008, 0x0050);
  study.ReferPhysician = ds.GetString(0x0008, 0x0090);
  study.StudyID = ds.GetString(0x0020, 0x0010);
  return true;
}

}  // namespace vrk::tools
