#include "workstation/local_study_list.h"

#include <algorithm>

#include "studydb/received_objects.h"
#include "studydb/study_list.h"
#include "studydb/study_list_query.h"

namespace vrk {

void LocalStudyList::Load(const std::string& sql, const SqlParams& params) {
  Cargadb(StudyList(), sql, params, CurrentStudySort().ascending);
  hooks_.show(StudyList());
  sizes_.Forget();
  hooks_.showCount(StudyList().size());
}

void LocalStudyList::ReloadKeepingRow() {
  const std::string currentUID = hooks_.current();
  // Objects arriving while the user ticks studies must not undo the ticks: they go
  // with their studies into the reloaded list.
  const std::vector<std::string> ticked = hooks_.ticked();
  const StudyQuery statement = BuildStudyQuery(hooks_.query());
  Cargadb(StudyList(), statement.sql, statement.params, CurrentStudySort().ascending);
  hooks_.show(StudyList());
  hooks_.showCount(StudyList().size());
  hooks_.keep(std::set<std::string>(ticked.begin(), ticked.end()), currentUID);
  sizes_.Forget();  // the new objects changed the sizes
  hooks_.ticksChanged();
}

// Every line that arrived since the last tick is taken at once, with one reload: a busy
// node then shows in the list within a tick, and the list never grows behind it.
void LocalStudyList::DrainReceived() {
  if (ReceivedObjects().Count() == 0) return;
  if (hooks_.viewerTakesObjects()) return;
  ReceivedObjects().TakeAll();
  if (hooks_.localShown()) ReloadKeepingRow();
}

void SortStudyList() {
  const StudySort sort = CurrentStudySort();
  std::stable_sort(StudyList().begin(), StudyList().end(), [sort](const auto& a, const auto& b) {
    return sort.ascending ? CompareStudiesBy(sort.column, *a, *b) : CompareStudiesBy(sort.column, *b, *a);
  });
}

}  // namespace vrk
