#pragma once
// The study search of the main window without the window: the filters as the form
// holds them and the query record made from them (the local archive's statement for
// it is studydb/study_list_query.h).
#include <string>

#include "studydb/records.h"
#include "studydb/study_list_query.h"

namespace vrk {

// The filter controls: four texts, the two dates ("yyyymmdd") with their boxes, and the
// index of the modality list (0 "ALL", 1 to 7 the codes of ModalityFilterCode).
struct StudyFilters {
  std::string patientID;
  std::string patientName;
  std::string institution;
  std::string description;
  bool fromSet = false;
  std::string fromDate;
  bool toSet = false;
  std::string toDate;
  int modalityIndex = 0;
};

// The modality code of a list index; empty for "ALL" and any index out of the list.
std::string ModalityFilterCode(int index);

// One of the texts holds something, a date box is ticked, or a modality is chosen.
bool AnyFilterSet(const StudyFilters& filters);

// The query record: patient name and ID as prefixes ("text*"), institution and
// description as contained ("*text*"), the modality code, and the date range
// ("from-", "-to" or "from-to"); every other field empty.
StudyInfo FillQueryIdentifier(const StudyFilters& filters);

}  // namespace vrk
