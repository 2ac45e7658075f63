/*
 * Exercises the log writer end to end: a test names a log file and perhaps a mirror window through
 * SetLogTarget, writes lines, then reads back both the file and the records that reached the
 * mirror. The mirror end is either a window registered in this process or a listener on a monitor
 * socket. The writer's target is state shared by the whole process, so the fixture closes the log
 * before and after a test. Helper functions parse lines and time stamps, which lets the tests
 * check order and wholeness without knowing the exact time.
 */
#include "core/log_writer.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "support/monitor_listener.h"
#include "platform/program_folder.h"
#include "platform/window_messages.h"
#include "support/temp_dir.h"
#include "support/thread_state.h"

namespace vrk {
namespace {

using namespace std::chrono_literals;
using platform::CopyDataRecord;
using ::testing::ElementsAre;
using ::testing::EndsWith;

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as written, which the exact size and content checks rely on. A
  // file that does not exist yields an empty string, not an error.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  // A closing line feed adds no empty last entry, so "a\nb\n" gives two lines, while a blank line
  // in the middle still counts as one.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// "hh:nn:ss" as seconds of the day; -1 when the text is not such a stamp.
int StampSeconds(std::string_view stamp) {
  // The length check comes first because the indexes below reach up to 7.
  if (stamp.size() != 8 || stamp[2] != ':' || stamp[5] != ':') return -1;
  int parts[3];
  for (int i = 0; i < 3; ++i) {
    // The pairs start at 0, 3 and 6, so "01:02:03" gives 1, 2 and 3, and the result is 3600 + 120
    // + 3 = 3723.
    const char high = stamp[3 * i];
    const char low = stamp[3 * i + 1];
    if (high < '0' || high > '9' || low < '0' || low > '9') return -1;
    parts[i] = (high - '0') * 10 + (low - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return -1;
  return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  // The fields are zero-padded to a fixed width, so within one day comparing two stamps as strings
  // also compares them in time.
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Records the text records that one window of this process receives. The writer
// calls it under its lock, so the records need no lock of their own.
class RecordingWindow {
 public:
  using Action = std::function<void(const CopyDataRecord&)>;
  RecordingWindow(const std::string& windowClass, const std::string& title, int32_t reply = 0,
                  Action action = nullptr)
      : registration_(platform::RegisterWindow(
            windowClass, title, [this, reply, action](const CopyDataRecord& record, auto) {
              // The record is stored before the action runs, so an action that logs or closes the
              // log cannot lose it.
              records_.push_back(record);
              if (action) action(record);
              return reply;
            })) {}
  const std::vector<CopyDataRecord>& records() const { return records_; }

 private:
  std::vector<CopyDataRecord> records_;
  // Declared after records_ so that it is destroyed first: the registered handler holds this
  // object's address and appends to records_, which must outlive the registration.
  platform::WindowRegistration registration_;
};

// Each test logs into its own program folder; the writer has no target at the start
// and none at the end.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetProgramFolder(temp_.folder());
    // The target is process-wide, so one left over from other code would otherwise receive this
    // test's lines.
    CloseLog();
  }
  void TearDown() override {
    // Runs while temp_ still exists, since the fixture's members are destroyed only after
    // TearDown.
    CloseLog();
    platform::SetProgramFolder("");
  }
  std::string LogFile() const { return temp_.file("20240131_vrk.log"); }
  std::vector<std::string> LogLines() const { return Lines(ReadFile(LogFile())); }

  test::TempDir temp_;
};

TEST_F(LogWriterTest, LineIsTimeCommaBlankMessageLineFeed) {
  SetLogTarget(LogFile(), "", "");
  const std::vector<std::string> messages = {
      "INFO, PDU_Service::Write, done",
      "",
      "ERROR: two\nlines",
      std::string("bytes \xE9\xFF\x01 and a \0 zero", 20),
      "trailing blank \r",
  };
  for (const std::string& message : messages) {
    // Starting without a file leaves exactly one line to measure. On the first pass there is
    // nothing to remove, which is not an error.
    std::filesystem::remove(LogFile());
    const std::string before = Now();
    WriteLog(message);
    const std::string after = Now();
    const std::string content = ReadFile(LogFile());
    // Stamp, comma and blank, message, line feed: the empty message gives 8 + 2 + 0 + 1 = 11
    // bytes.
    ASSERT_EQ(content.size(), 8 + 2 + message.size() + 1) << message;
    const std::string stamp = content.substr(0, 8);
    EXPECT_GE(StampSeconds(stamp), 0) << stamp;
    // The two equality checks also cover midnight, where before is "23:59:59", after is "00:00:00"
    // and the string order is reversed.
    EXPECT_TRUE(stamp == before || stamp == after || (before < stamp && stamp < after)) << stamp;
    EXPECT_EQ(content.substr(8), ", " + message + "\n");
  }
}

TEST_F(LogWriterTest, AppendsToAnExistingFileAndRecreatesADeletedOne) {
  { std::ofstream(LogFile()) << "earlier line\n"; }
  SetLogTarget(LogFile(), "", "");
  WriteLog("first");
  EXPECT_THAT(LogLines(), ElementsAre("earlier line", EndsWith(", first")));
  std::filesystem::remove(LogFile());
  WriteLog("second");
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", second")));
}

TEST_F(LogWriterTest, NewLogFileIsOwnerOnly) {
  // With no mask, the mode found on the file is the one the writer asked for. The mask belongs to
  // the process, so it is restored before an assertion can leave the test.
  const mode_t oldMask = umask(0);
  SetLogTarget(LogFile(), "", "");
  WriteLog("x");
  umask(oldMask);
  struct stat info {};
  ASSERT_EQ(stat(LogFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogWriterTest, LinesWithoutATargetAreDropped) {
  const RecordingWindow monitor("", "VRK");
  WriteLog("before any target");
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("kept");
  CloseLog();
  WriteLog("after closing");
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", kept")));
  ASSERT_EQ(monitor.records().size(), 1u);
  EXPECT_EQ(monitor.records()[0].bytes, std::string("kept\0", 5));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp_.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "nothing but the one log file was written";
}

TEST_F(LogWriterTest, EmptyTextsLeaveTheirSettingsAlone) {
  const RecordingWindow monitor("", "VRK");
  const std::string other = temp_.file("other.log");
  SetLogTarget(LogFile(), "", "");
  // Three empty texts must neither clear the file chosen above nor switch on a mirror.
  SetLogTarget("", "", "");
  WriteLog("one");
  EXPECT_TRUE(monitor.records().empty());
  SetLogTarget("", "VRK", "");
  WriteLog("two");
  // Changes only the file: the mirror set before stays on, so "three" goes to the new file and
  // still reaches the window as its second record.
  SetLogTarget(other, "", "");
  WriteLog("three");
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", one"), EndsWith(", two")));
  EXPECT_THAT(Lines(ReadFile(other)), ElementsAre(EndsWith(", three")));
  ASSERT_EQ(monitor.records().size(), 2u);
  EXPECT_EQ(monitor.records()[1].bytes, std::string("three\0", 6));
}

TEST_F(LogWriterTest, MirrorsTheBareMessageAfterTheLineIsInTheFile) {
  std::vector<std::string> fileWhenMirrored;
  const RecordingWindow monitor("", "VRK", 0, [&](const CopyDataRecord&) {
    // Reads the file at the moment the mirror is called, which is what proves the order: one line
    // at the first call, two at the second.
    fileWhenMirrored.push_back(ReadFile(LogFile()));
  });
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("INFO, hello");
  WriteLog("");
  ASSERT_EQ(monitor.records().size(), 2u);
  EXPECT_EQ(monitor.records()[0].tag, 50u);
  EXPECT_EQ(monitor.records()[0].bytes, std::string("INFO, hello\0", 12));
  EXPECT_EQ(monitor.records()[1].tag, 50u);
  // An empty message is still mirrored, as the terminating zero alone.
  EXPECT_EQ(monitor.records()[1].bytes, std::string(1, '\0'));
  EXPECT_THAT(Lines(fileWhenMirrored[0]), ElementsAre(EndsWith(", INFO, hello")));
  EXPECT_EQ(Lines(fileWhenMirrored[1]).size(), 2u);
}

TEST_F(LogWriterTest, MirrorFindsTheWindowByClassAlone) {
  const RecordingWindow byClass("LogMonitor", "Any caption");
  const RecordingWindow unrelated("Unrelated", "Other");
  SetLogTarget(LogFile(), "", "LogMonitor");
  WriteLog("x");
  EXPECT_EQ(byClass.records().size(), 1u);
  EXPECT_TRUE(unrelated.records().empty());
}

TEST_F(LogWriterTest, NoMirrorWithoutAWindowSetting) {
  const RecordingWindow window("TFindForm", "VRK");
  SetLogTarget(LogFile(), "", "");
  WriteLog("x");
  EXPECT_TRUE(window.records().empty());
}

TEST_F(LogWriterTest, MirrorIsSentWhenTheFileCannotBeWritten) {
  const RecordingWindow monitor("", "VRK");
  // The folder does not exist and the writer must not create it, so the file write fails while the
  // mirror still gets its record.
  SetLogTarget(temp_.file("missing/20240131_vrk.log"), "VRK", "");
  WriteLog("x");
  EXPECT_FALSE(std::filesystem::exists(temp_.file("missing")));
  EXPECT_EQ(monitor.records().size(), 1u);
}

TEST_F(LogWriterTest, MirrorReachesAPrivateMonitorSocket) {
  const test::MonitorListener monitor(platform::MonitorSocketPath("VRK"), 0600);
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("WARNING, x");
  WriteLog("");
  const auto first = monitor.Receive();
  const auto second = monitor.Receive();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->tag, 50u);
  // The count includes the terminating zero: ten characters and one zero make 11.
  EXPECT_EQ(first->count, 11u);
  EXPECT_EQ(first->bytes, std::string("WARNING, x\0", 11));
  EXPECT_EQ(second->tag, 50u);
  EXPECT_EQ(second->count, 1u);
  EXPECT_EQ(second->bytes, std::string(1, '\0'));
  EXPECT_EQ(LogLines().size(), 2u);
}

TEST_F(LogWriterTest, NoMirrorToASocketOthersCanReach) {
  const test::MonitorListener monitor(platform::MonitorSocketPath("VRK"), 0660);
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("ERROR, patient data");
  // The group bits in 0660 are enough to withhold the record, while the line still goes to the
  // file.
  EXPECT_FALSE(monitor.Receive());
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", ERROR, patient data")));
}

// Sixteen threads at once: every line whole and well formed, none lost, each
// thread's lines in its own order, the stamps never going back, and the mirror
// seeing the lines in the order of the file.
TEST_F(LogWriterTest, ConcurrentWritersProduceWholeLinesInTimeOrder) {
  constexpr int kThreads = 16;
  constexpr int kLinesPerThread = 200;
  const auto message = [](int thread, int line) {
    return "INFO, thread " + std::to_string(thread) + ", line " + std::to_string(line) + ", " +
           std::string(50 + (line * 37 + thread * 11) % 900, 'x');
  };
  const RecordingWindow monitor("", "VRK");
  SetLogTarget(LogFile(), "VRK", "");
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads run.
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLinesPerThread; ++i) WriteLog(message(t, i));
    });
  }
  for (auto& writer : writers) writer.join();

  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kLinesPerThread});
  // Equal sizes are required here because the loop below indexes both lists with the same n.
  ASSERT_EQ(monitor.records().size(), lines.size());
  std::vector<int> nextLine(kThreads, 0);
  int previousSecond = -1;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& text = lines[n];
    const int second = StampSeconds(std::string_view(text).substr(0, 8));
    ASSERT_GE(second, 0) << text.substr(0, 80);
    int thread = -1;
    int line = -1;
    // Skips the 8-character stamp. A result of 2 only shows that both numbers were read; the full
    // comparison below checks the rest of the line.
    ASSERT_EQ(std::sscanf(text.c_str() + 8, ", INFO, thread %d, line %d, ", &thread, &line), 2)
        << text.substr(0, 80);
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << text.substr(0, 80);
    EXPECT_EQ(line, nextLine[thread]++) << "thread " << thread;
    EXPECT_EQ(text.substr(8), ", " + message(thread, line)) << "a whole line";
    EXPECT_EQ(monitor.records()[n].bytes, message(thread, line) + '\0');
    // 86399 is 23:59:59, so a drop straight to 0 is accepted as the change of day.
    const bool midnight = previousSecond == 86399 && second == 0;
    EXPECT_TRUE(second >= previousSecond || midnight) << text.substr(0, 8);
    previousSecond = second;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextLine[t], kLinesPerThread);
}

TEST_F(LogWriterTest, LoggingFromInsideTheMirrorDoesNotHang) {
  const RecordingWindow monitor("", "VRK", 0, [](const CopyDataRecord& record) {
    // Reacts to "outer" only, so the later "next" does not append the block a second time.
    if (record.bytes == std::string("outer\0", 6)) {
      WriteLog("nested");
      SetLogTarget("", "VRK", "");
      // The thread is already inside WriteLog here, so taking the lock again must not block the
      // thread that holds it.
      auto lock = LockLog();
      AppendLogLine("block from the handler\n");
    }
  });
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("outer");
  WriteLog("next");
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", outer"), "block from the handler",
                                      EndsWith(", next")));
  EXPECT_EQ(monitor.records().size(), 2u) << "the nested line is dropped";
}

TEST_F(LogWriterTest, ClosingFromInsideTheMirrorStopsLaterLines) {
  const RecordingWindow monitor("", "VRK", 0, [](const CopyDataRecord&) { CloseLog(); });
  SetLogTarget(LogFile(), "VRK", "");
  WriteLog("last");
  WriteLog("dropped");
  EXPECT_THAT(LogLines(), ElementsAre(EndsWith(", last")));
}

TEST_F(LogWriterTest, LockLogKeepsABlockWhole) {
  SetLogTarget(LogFile(), "", "");
  // Declared outside the block so that it can be joined after the lock is released; joining inside
  // would wait forever on a thread that needs the lock.
  std::thread writer;
  {
    const auto lock = LockLog();
    AppendLogLine("block 1\n");
    std::promise<pid_t> writerId;
    writer = std::thread([&writerId] {
      writerId.set_value(test::ThisThreadId());
      WriteLog("line");
    });
    // The writer waits on the lock before the block goes on.
    EXPECT_TRUE(test::WaitUntilSleepsIn(writerId.get_future().get(), {SYS_futex}));
    AppendLogLine("block 2\n");
  }
  writer.join();
  EXPECT_THAT(LogLines(), ElementsAre("block 1", "block 2", EndsWith(", line")));
}

TEST_F(LogWriterTest, SendCopyDataRepliesOrGivesMinusOne) {
  const RecordingWindow main("TFindForm", "Workstation", 42);
  // Listens under the same name as the class sought below, so a send that fell back to the socket
  // would be noticed.
  const test::MonitorListener monitor(platform::MonitorSocketPath("Nobody"), 0600);
  EXPECT_EQ(SendCopyData("TFindForm", "Finished copying 3 studies"), 42);
  ASSERT_EQ(main.records().size(), 1u);
  EXPECT_EQ(main.records()[0].tag, 50u);
  EXPECT_EQ(main.records()[0].bytes, std::string("Finished copying 3 studies\0", 27));
  EXPECT_EQ(SendCopyData("TFindForm", ""), 42);
  EXPECT_EQ(main.records()[1].bytes, std::string(1, '\0'));

  EXPECT_EQ(SendCopyData("", "text"), -1);
  EXPECT_EQ(SendCopyData("Nobody", "text"), -1);
  // Neither failed send reached the registered window, which still has its two earlier records.
  EXPECT_EQ(main.records().size(), 2u);
  EXPECT_FALSE(monitor.Receive()) << "a class never reaches the outside monitor";
}

TEST_F(LogWriterTest, SendCopyDataIgnoresTheLogSettings) {
  const RecordingWindow main("TFindForm", "");
  const auto lock = LockLog();  // a writer busy elsewhere does not hold it up
  // The window's default reply of 0 is distinct from the -1 of a failed send, and SetUp left no
  // log target, so none is needed for sending.
  EXPECT_EQ(SendCopyData("TFindForm", "x"), 0);
  EXPECT_EQ(main.records().size(), 1u);
}

}  // namespace
}  // namespace vrk
