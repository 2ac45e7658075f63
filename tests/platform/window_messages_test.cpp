/*
 * Sends records with DeliverCopyData and checks who receives them. A window registered in this
 * process comes first; failing that, the record goes to a socket named after the title in the
 * program folder, if that socket is private to this user. The reply is the handler's, 0 for a
 * record handed to a monitor, and empty when nobody took it. A registration lasts as long as the
 * object RegisterWindow returns, so the tests hold it in a variable, and two of them check this
 * across threads.
 */
#include "platform/window_messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "support/monitor_listener.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"
#include "support/thread_state.h"

namespace vrk::platform {
namespace {

using namespace std::chrono_literals;

// The bytes include a closing zero, so the record is one longer than the text.
CopyDataRecord TextRecord(const std::string& text) {
  CopyDataRecord record;
  record.tag = 50;
  record.bytes = text + '\0';
  return record;
}

CopyDataHandler Reply(int32_t reply) {
  return [reply](const CopyDataRecord&, std::chrono::milliseconds) { return reply; };
}

// Every test runs in its own empty program folder, so no monitor socket is found
// unless the test makes one.
class WindowMessagesTest : public ::testing::Test {
 protected:
  // The folder is set for each test and given up in TearDown, before the member that owns it is
  // destroyed.
  void SetUp() override { SetProgramFolder(temp_.folder()); }
  void TearDown() override { SetProgramFolder(""); }
  test::TempDir temp_;
};

TEST_F(WindowMessagesTest, FirstWindowMatchingClassAndTitleReceives) {
  const auto main = RegisterWindow("TFindForm", "Main", Reply(1));
  const auto monitor = RegisterWindow("Monitor", "VRK", Reply(2));
  const auto second = RegisterWindow("TFindForm", "Other", Reply(3));
  struct Case {
    std::string windowClass, title;
    std::optional<int32_t> reply;
  };
  // An empty class or title matches any window, and among several matches the one registered first
  // wins, so two empty names reach "Main". A class and title must both fit the same window, and
  // capital letters matter.
  for (const Case& c : std::vector<Case>{
           {"TFindForm", "", 1},
           {"TFindForm", "Other", 3},
           {"", "VRK", 2},
           {"Monitor", "VRK", 2},
           {"", "", 1},
           {"TFindForm", "VRK", std::nullopt},
           {"Unknown", "", std::nullopt},
           {"tfindform", "", std::nullopt},
       }) {
    EXPECT_EQ(DeliverCopyData(c.windowClass, c.title, TextRecord("x"), 500ms), c.reply)
        << c.windowClass << " / " << c.title;
  }
}

TEST_F(WindowMessagesTest, HandlerGetsTheRecordAndTheTimeout) {
  CopyDataRecord seen;
  std::chrono::milliseconds seenTimeout{};
  const auto window = RegisterWindow("C", "T", [&](const CopyDataRecord& r, auto timeout) {
    seen = r;
    seenTimeout = timeout;
    return 7;
  });
  CopyDataRecord record;
  record.tag = 50;
  // The explicit length of 4 carries the zero inside the text along; without it the string would
  // end after "a". The byte E9 is not valid UTF-8 here, so the record must pass through as plain
  // bytes.
  record.bytes = std::string("a\0b\xE9", 4) + '\0';
  EXPECT_EQ(DeliverCopyData("C", "T", record, 500ms), 7);
  EXPECT_EQ(seen.tag, 50u);
  EXPECT_EQ(seen.bytes, record.bytes);
  EXPECT_EQ(seenTimeout, 500ms);
}

TEST_F(WindowMessagesTest, RegistrationEndsWithItsObjectAndMovesWithIt) {
  std::optional<WindowRegistration> kept;
  {
    auto registration = RegisterWindow("C", "", Reply(1));
    // The moved-from object dies at the end of this block, and that must not end the registration
    // now held by kept.
    kept.emplace(std::move(registration));
  }
  EXPECT_EQ(DeliverCopyData("C", "", TextRecord(""), 500ms), 1) << "moved-from object ended";

  *kept = RegisterWindow("D", "", Reply(2));
  EXPECT_EQ(DeliverCopyData("C", "", TextRecord(""), 500ms), std::nullopt)
      << "assignment ends the registration it replaces";
  EXPECT_EQ(DeliverCopyData("D", "", TextRecord(""), 500ms), 2);
  kept.reset();
  EXPECT_EQ(DeliverCopyData("D", "", TextRecord(""), 500ms), std::nullopt);
}

TEST_F(WindowMessagesTest, HandlerMayUseTheRegistryAndEndItsOwnRegistration) {
  const auto inner = RegisterWindow("Inner", "", Reply(5));
  // Declared before it is assigned, so the handler can refer to the very object that holds its
  // registration and reset it.
  std::optional<WindowRegistration> outer;
  outer = RegisterWindow("Outer", "", [&](const CopyDataRecord& r, auto timeout) {
    const auto extra = RegisterWindow("Extra", "", Reply(6));
    // Both deliveries must arrive for 5 + 6 = 11. A missing one would add -1 instead and change
    // the sum. Delivering from within a handler also means that the registry cannot be locked
    // against its own caller here.
    const int32_t reply = DeliverCopyData("Inner", "", r, timeout).value_or(-1) +
                          DeliverCopyData("Extra", "", r, timeout).value_or(-1);
    // Ending a registration waits for calls in progress, but the call in progress here is the
    // caller's own. Waiting for that one would never end.
    outer.reset();
    return reply;
  });
  EXPECT_EQ(DeliverCopyData("Outer", "", TextRecord("x"), 500ms), 11);
  EXPECT_EQ(DeliverCopyData("Outer", "", TextRecord("x"), 500ms), std::nullopt);
}

TEST_F(WindowMessagesTest, EndingARegistrationWaitsForACallInProgress) {
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> unregistered{false};
  // Starts as true, so the test also fails if the handler never gets as far as storing the value.
  bool unregisteredDuringCall = true;
  auto registration = std::make_unique<WindowRegistration>(
      RegisterWindow("Slow", "", [&](const CopyDataRecord&, auto) {
        entered.set_value();
        release.get_future().wait();
        // Read after the release but still inside the call. If the reset had returned early, the
        // flag would already be set.
        unregisteredDuringCall = unregistered;
        return 1;
      }));
  std::thread caller([] { DeliverCopyData("Slow", "", TextRecord("x"), 500ms); });
  entered.get_future().wait();
  std::promise<pid_t> enderId;
  std::thread ender([&] {
    // The id goes out before the reset blocks, so the main thread can watch this thread fall
    // asleep and only then release the handler.
    enderId.set_value(test::ThisThreadId());
    registration.reset();
    unregistered = true;
  });
  // The ender has run ahead as far as it can: it waits for the call to end.
  EXPECT_TRUE(test::WaitUntilSleepsIn(enderId.get_future().get(), {SYS_futex}));
  release.set_value();
  caller.join();
  ender.join();
  EXPECT_FALSE(unregisteredDuringCall);
  EXPECT_TRUE(unregistered);
}

TEST_F(WindowMessagesTest, ManyThreadsRegisterAndDeliverAtOnce) {
  const auto fixed = RegisterWindow("Fixed", "", Reply(1));
  std::atomic<int> wrongReplies{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string own = "Own" + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        const auto registration = RegisterWindow(own, "", Reply(t));
        // An empty result differs from every number too, so a lost delivery counts as wrong just
        // like a reply from another thread's window.
        if (DeliverCopyData(own, "", TextRecord("x"), 500ms) != t) ++wrongReplies;
        if (DeliverCopyData("Fixed", "", TextRecord("x"), 500ms) != 1) ++wrongReplies;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrongReplies, 0);
}

TEST_F(WindowMessagesTest, MonitorSocketIsNamedAfterTheTitle) {
  EXPECT_EQ(MonitorSocketPath("VRK"), temp_.folder() + "VRK.sock");
}

TEST_F(WindowMessagesTest, PrivateMonitorReceivesTheRecordAsOneDatagram) {
  const test::MonitorListener monitor(MonitorSocketPath("VRK"), 0600);
  EXPECT_EQ(DeliverCopyData("", "VRK", TextRecord("INFO, hello"), 500ms), 0);
  const auto datagram = monitor.Receive();
  ASSERT_TRUE(datagram);
  // The record takes 12 bytes, the 11 characters of the text and the closing zero, and 12 more
  // travel with it in the same datagram.
  EXPECT_EQ(datagram->size, 12u + 12u);
  EXPECT_EQ(datagram->tag, 50u);
  EXPECT_EQ(datagram->count, 12u);
  EXPECT_EQ(datagram->bytes, std::string("INFO, hello\0", 12));
  EXPECT_FALSE(monitor.Receive()) << "one datagram per record";
}

TEST_F(WindowMessagesTest, InProcessWindowTakesPrecedenceOverTheMonitor) {
  // The monitor is fit to receive, so its silence below shows that the window was preferred and
  // the record was not sent twice.
  const test::MonitorListener monitor(MonitorSocketPath("VRK"), 0600);
  const auto window = RegisterWindow("", "VRK", Reply(9));
  EXPECT_EQ(DeliverCopyData("", "VRK", TextRecord("x"), 500ms), 9);
  EXPECT_FALSE(monitor.Receive());
}

TEST_F(WindowMessagesTest, NoTitleMeansNoMonitor) {
  // A private socket does exist under the name an empty title would give, so it is the empty title
  // that stops the delivery and not a missing file.
  const test::MonitorListener monitor(MonitorSocketPath(""), 0600);
  EXPECT_EQ(DeliverCopyData("Class", "", TextRecord("x"), 500ms), std::nullopt);
  EXPECT_FALSE(monitor.Receive());
}

// Log lines carry patient data: only a socket of this user that nobody else can use
// gets them.
TEST_F(WindowMessagesTest, NothingReachesASocketOthersCouldUse) {
  // Each mode grants the group or others at least one bit beyond 0600. Read permission alone, as
  // in 0640 and 0604, is already enough to refuse the socket.
  for (const mode_t mode : {0660, 0606, 0640, 0604, 0777}) {
    const test::MonitorListener monitor(MonitorSocketPath("VRK"), mode);
    EXPECT_EQ(DeliverCopyData("", "VRK", TextRecord("secret"), 500ms), std::nullopt)
        << std::oct << mode;
    EXPECT_FALSE(monitor.Receive()) << std::oct << mode;
  }
}

TEST_F(WindowMessagesTest, NothingReachesASocketOfAnotherUser) {
  const test::MonitorListener monitor(MonitorSocketPath("VRK"), 0600);
  // The group id of -1 leaves the group unchanged. Giving a file away usually needs root, so
  // elsewhere the test is skipped.
  if (chown(monitor.path().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "cannot give the socket to another user here";
  }
  EXPECT_EQ(DeliverCopyData("", "VRK", TextRecord("secret"), 500ms), std::nullopt);
  EXPECT_FALSE(monitor.Receive());
}

TEST_F(WindowMessagesTest, NothingIsSentWhereNoPrivateSocketIs) {
  // This listener and the one below sit where a record would end up if a symlink were followed or
  // a title with a slash were used as a path.
  const test::MonitorListener elsewhere(temp_.file("real.sock"), 0600);
  ASSERT_EQ(mkdir(temp_.file("sub").c_str(), 0700), 0);
  const test::MonitorListener below(temp_.file("sub/VRK.sock"), 0600);

  EXPECT_EQ(DeliverCopyData("", "Missing", TextRecord("x"), 500ms), std::nullopt);

  std::filesystem::create_symlink(elsewhere.path(), MonitorSocketPath("Link"));
  EXPECT_EQ(DeliverCopyData("", "Link", TextRecord("x"), 500ms), std::nullopt) << "a symlink";

  { std::ofstream(MonitorSocketPath("File")) << "x"; }
  // With the mode made private, only the kind of file is left as a reason to refuse it.
  chmod(MonitorSocketPath("File").c_str(), 0600);
  EXPECT_EQ(DeliverCopyData("", "File", TextRecord("x"), 500ms), std::nullopt) << "a file";

  EXPECT_EQ(DeliverCopyData("", "sub/VRK", TextRecord("x"), 500ms), std::nullopt)
      << "a title is no path";

  // A Unix socket address holds a path of at most 108 bytes on Linux. The name must be refused,
  // not cut short to fit.
  const std::string longTitle(200, 'v');
  EXPECT_EQ(DeliverCopyData("", longTitle, TextRecord("x"), 500ms), std::nullopt);

  // An empty result alone would not show that nothing was sent, so both listeners are asked as
  // well.
  EXPECT_FALSE(elsewhere.Receive());
  EXPECT_FALSE(below.Receive());
}

TEST_F(WindowMessagesTest, AMonitorThatStoppedListeningIsSkipped) {
  std::string path = MonitorSocketPath("VRK");
  {
    // A socket file left behind by a monitor that exited.
    const test::MonitorListener monitor(path, 0600);
    // A second hard link keeps the socket file after the listener and its own name are gone, and
    // the rename below puts it back in place. Owner and mode are still right then, so the delivery
    // fails only because nobody listens any more.
    ASSERT_EQ(link(path.c_str(), temp_.file("kept").c_str()), 0);
  }
  ASSERT_EQ(rename(temp_.file("kept").c_str(), path.c_str()), 0);
  EXPECT_EQ(DeliverCopyData("", "VRK", TextRecord("x"), 500ms), std::nullopt);
}

}  // namespace
}  // namespace vrk::platform
