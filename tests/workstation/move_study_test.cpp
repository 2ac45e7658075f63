// Move Study's work without the window: the wait that keeps the event loop running, and
// the send of a listed study with the files the database lists now.
#include "workstation/move_study.h"

#include <QCoreApplication>
#include <QTimer>

#include "local_archive_fixture.h"

namespace vrk::test {
namespace {

// The wait ends when its condition holds, on an abort, or at its bound, and the events
// of the thread run meanwhile (the timers below fire only through them).
TEST(MoveStudyWaitTest, EndsOnItsConditionAnAbortOrItsBound) {
  int argc = 1;
  char name[] = "move_study_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  const struct {
    const char* what;
    int doneAfter, abortAfter;  // milliseconds, through a timer; -1 never, 0 at once
    std::chrono::milliseconds bound;
    bool result;
  } cases[] = {
      {"done at once", 0, -1, std::chrono::milliseconds(100), true},
      {"done by an event", 10, -1, std::chrono::minutes(1), true},
      {"aborted by an event", -1, 10, std::chrono::minutes(1), false},
      {"bound", -1, -1, std::chrono::milliseconds(100), false},
  };
  for (const auto& c : cases) {
    bool done = c.doneAfter == 0, aborted = false;
    if (c.doneAfter > 0) QTimer::singleShot(c.doneAfter, [&] { done = true; });
    if (c.abortAfter > 0) QTimer::singleShot(c.abortAfter, [&] { aborted = true; });
    EXPECT_EQ(WaitInEventLoop(c.bound, [&] { return done; }, [&] { return aborted; }), c.result) << c.what;
    QCoreApplication::processEvents();
  }
}

class SendListedStudyTest : public LocalArchiveTest {};

// A listed study carries only its texts: the send reads its series and files from the
// database, and logs what happened whatever the log level.
TEST_F(SendListedStudyTest, SendsWhatTheDatabaseListsAndLogsTheOutcome) {
  Store(SeriesOf(1, 1, 2));
  Store(SeriesOf(1, 2, 1));
  const struct {
    uint16_t status;
    std::string report, logLine;
  } cases[] = {
      {0x0000, "DOE^JOHN, sent correctly", "INFO, MvStudyBtnClick, DOE^JOHN sent correctly"},
      {0xA700, "ERROR, couldn't send DOE^JOHN: 0 of 3 objects stored",
       "ERROR, MvStudyBtnClick, couldn't send DOE^JOHN: 0 of 3 objects stored"},
  };
  for (const auto& c : cases) {
    StorageReceiver receiver(c.status);
    DCMStudy listed;
    listed.StudyInstanceUID = Object(1, 1, 1).study;
    listed.PatientName = "DOE^JOHN";
    EXPECT_EQ(SendListedStudy(listed, {"VRK", "RECEIVER", "127.0.0.1", receiver.Port()}, {}), c.report);
    EXPECT_EQ(receiver.Received().size(), 3u) << c.report;
    EXPECT_FALSE(LinesContaining(c.logLine).empty()) << c.logLine;
  }
}

}  // namespace
}  // namespace vrk::test
