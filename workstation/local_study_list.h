#pragma once
// The main window's list of local studies without the window: loading it from the
// study database, sorting it, reloading it with the ticks and the current study kept,
// and taking in what the listener received since the last look. The list is the
// process's one study list (StudyList); the window shows it through hooks, so tests
// drive the list without a window.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "studydb/records.h"
#include "studydb/sqldb.h"
#include "studydb/study_tree.h"
#include "workstation/study_sizes.h"

namespace vrk {

struct StudyListHooks {
  // Shows the studies, one row each, none ticked.
  std::function<void(const StudyNodes& studies)> show;
  // Shows how many studies were found.
  std::function<void(size_t count)> showCount;
  // The studies ticked now, and the current one, by their UIDs.
  std::function<std::vector<std::string>()> ticked;
  std::function<std::string()> current;
  // After a reload: ticks these studies again and makes that one current (empty: none).
  std::function<void(const std::set<std::string>& ticked, const std::string& current)> keep;
  // What is ticked may have changed: its size is to be added up again.
  std::function<void()> ticksChanged;
  // The query of the filters in force.
  std::function<StudyInfo()> query;
  // The open viewer takes the received objects itself.
  std::function<bool()> viewerTakesObjects;
  // The list shows the local archive (not a node's answers).
  std::function<bool()> localShown;
};

class LocalStudyList {
 public:
  explicit LocalStudyList(StudyListHooks hooks) : hooks_(std::move(hooks)) {}

  // The studies the statement selects, sorted as the grid is, shown with none ticked.
  void Load(const std::string& sql, const SqlParams& params);
  // The same studies again (the filters' query), new objects with them: the ticked
  // studies stay ticked and the current one current, wherever the reload put them.
  void ReloadKeepingRow();
  // Takes every object received since the last look, with one reload of the local
  // list; nothing while the open viewer takes them.
  void DrainReceived();
  // The size of a study's folders (StudySizes::Of), measured once until the next load.
  uint32_t SizeOf(const std::string& studyInstanceUID) { return sizes_.Of(studyInstanceUID); }

 private:
  StudyListHooks hooks_;
  // Folder sizes of studies, by UID, as last measured; forgotten at every refill.
  StudySizes sizes_;
};

// Sorts the study list (a node's answers too) by the grid's sort in force; studies
// that compare equal keep their order.
void SortStudyList();

}  // namespace vrk
