// The main window's housekeeping tick without the window: which of its steps a tick
// takes, in which order, and when the log moves to a new day's file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workstation/housekeeping.h"

namespace vrk {
namespace {

// tm_year counts from 1900 and tm_mon from 0, so 124 and 4 are May 2024; only the day differs
// between calls.
std::tm Day(int dayOfMonth) {
  std::tm day{};
  day.tm_year = 124;
  day.tm_mon = 4;
  day.tm_mday = dayOfMonth;
  return day;
}

struct Recorder {
  bool busy = false;
  int32_t ageLimit = 0;
  std::vector<std::string> steps;

  // The hooks capture this, so the recorder has to stay in place and outlive the Housekeeping.
  // busy and ageLimit are read at the call, so a test may change them between ticks.
  HousekeepingHooks Hooks() {
    HousekeepingHooks hooks;
    hooks.newDay = [this](const std::tm& today) { steps.push_back("day " + std::to_string(today.tm_mday)); };
    hooks.busy = [this] { return busy; };
    hooks.ageLimit = [this] { return ageLimit; };
    hooks.deleteOlder = [this](int32_t limit) { steps.push_back("delete " + std::to_string(limit)); };
    hooks.processJobs = [this] { steps.push_back("jobs"); };
    hooks.drainReceived = [this] { steps.push_back("drain"); };
    return hooks;
  }
};

TEST(Housekeeping, ATickTakesItsStepsInOrder) {
  struct Case {
    const char* what;
    bool busy;
    int32_t ageLimit;
    std::vector<std::string> steps;
  };
  // An age limit of 0 skips the deletion. A busy tick stops after the day hook, even with a limit
  // of 3 set.
  const std::vector<Case> cases = {
      {"no age limit", false, 0, {"day 7", "jobs", "drain"}},
      {"an age limit", false, 3, {"day 7", "delete 3", "jobs", "drain"}},
      {"busy: only the log's day", true, 3, {"day 7"}},
  };
  for (const Case& c : cases) {
    Recorder recorder;
    recorder.busy = c.busy;
    recorder.ageLimit = c.ageLimit;
    Housekeeping housekeeping(recorder.Hooks());
    housekeeping.Tick(Day(7));
    EXPECT_EQ(recorder.steps, c.steps) << c.what;
  }
}

TEST(Housekeeping, TheLogMovesOnlyWhenTheDayChanges) {
  Recorder recorder;
  Housekeeping housekeeping(recorder.Hooks());
  housekeeping.Tick(Day(7));
  housekeeping.Tick(Day(7));
  housekeeping.Tick(Day(8));
  // The second tick on day 7 adds only jobs and drain; day 8 calls the day hook again, ahead of
  // them.
  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"day 7", "jobs", "drain", "jobs", "drain", "day 8", "jobs",
                                                      "drain"}));
}

TEST(Housekeeping, ABusyTickLeavesTheDayForTheNextTick) {
  Recorder recorder;
  Housekeeping housekeeping(recorder.Hooks());
  recorder.busy = true;
  housekeeping.Tick(Day(7));
  recorder.busy = false;
  housekeeping.Tick(Day(7));
  // Day 7 comes twice: a busy tick calls the day hook but does not count the day as done.
  EXPECT_EQ(recorder.steps, (std::vector<std::string>{"day 7", "day 7", "jobs", "drain"}));
}

}  // namespace
}  // namespace vrk
