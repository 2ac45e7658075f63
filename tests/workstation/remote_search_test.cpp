// The main window's remote search and retrieval without a window: each operation runs
// on a worker and hands its answers and its end to the owner's thread; Abort! ends an
// operation within a second even when the node has stopped answering.
#include "workstation/remote_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "stalling_node.h"
#include "support/log_capture.h"

namespace vrk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The owner's thread of these tests: the steps handed over wait here until the test
// runs them, as a window's event loop would.
class OwnerThread {
 public:
  RemoteSearch::Post Post() {
    return [this](std::function<void()> step) {
      const std::lock_guard<std::mutex> guard(lock_);
      steps_.push_back(std::move(step));
      arrived_.notify_all();
    };
  }
  // Runs the steps handed over until `done` holds; false when the bound passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10s) {
    const auto end = Clock::now() + bound;
    while (!done()) {
      std::unique_lock<std::mutex> guard(lock_);
      if (!arrived_.wait_until(guard, end, [this] { return !steps_.empty(); })) return false;
      const std::function<void()> step = std::move(steps_.front());
      steps_.pop_front();
      guard.unlock();
      step();
    }
    return true;
  }
  size_t Waiting() {
    const std::lock_guard<std::mutex> guard(lock_);
    return steps_.size();
  }
  // Waits until at least `count` steps are handed over and not yet run.
  bool WaitUntilWaiting(size_t count, std::chrono::milliseconds bound = 10s) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, bound, [&] { return steps_.size() >= count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<std::function<void()>> steps_;
};

SendTarget TargetOf(const StallingNode& node) { return {"WS", "NODE", "127.0.0.1", node.Port()}; }

bool WaitSilent(const StallingNode& node) { return node.Silent().wait_for(10s) == std::future_status::ready; }

// Each operation against a node that stops answering: at the association, or after
// its first answers. The answers that came stay; Abort! ends the wait within a second
// and the end says the operation failed.
TEST(RemoteSearchTest, AbortEndsEveryOperationWithinASecondWhenTheNodeStopsAnswering) {
  enum class Operation { Studies, Series, Move };
  const struct {
    const char* name;
    Operation operation;
    StallingNode::Stops stops;
    int answers;
  } cases[] = {
      {"study search, silent association", Operation::Studies, StallingNode::Stops::AtTheAssociation, 0},
      {"study search, silent after answers", Operation::Studies, StallingNode::Stops::AfterAnswers, 3},
      {"series list, silent association", Operation::Series, StallingNode::Stops::AtTheAssociation, 0},
      {"series list, silent after answers", Operation::Series, StallingNode::Stops::AfterAnswers, 2},
      {"retrieval, silent association", Operation::Move, StallingNode::Stops::AtTheAssociation, 0},
      {"retrieval, silent after a pending response", Operation::Move, StallingNode::Stops::AfterAnswers, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    OwnerThread owner;
    StallingNode node(c.stops, c.answers);
    RemoteSearch search(owner.Post());
    std::vector<std::string> answers;
    std::vector<int> pending;
    bool ended = false, succeeded = true;
    bool started = false;
    switch (c.operation) {
      case Operation::Studies:
        started = search.FindStudies(
            TargetOf(node), StudyInfo{}, [&](const StudyInfo& answer) { answers.push_back(answer.PatientName); },
            [&](const RemoteSearchResult& result) {
              ended = true;
              succeeded = result.Succeeded();
              EXPECT_TRUE(result.aborted);
            });
        break;
      case Operation::Series:
        started = search.FindSeries(TargetOf(node), "1.2.3", [&](bool found, const std::vector<SeriesInfo>& series) {
          ended = true;
          succeeded = found;
          EXPECT_TRUE(series.empty());  // an aborted list is no list
        });
        break;
      case Operation::Move:
        started = search.MoveSeries(
            TargetOf(node), "1.2.3", "1.2.3.4", [&](int remaining) { pending.push_back(remaining); },
            [&](bool moved) {
              ended = true;
              succeeded = moved;
            });
        break;
    }
    ASSERT_TRUE(started);
    EXPECT_TRUE(search.Running());
    // A second operation waits for the first to end.
    EXPECT_FALSE(search.FindSeries(TargetOf(node), "1.2.3", [](bool, const std::vector<SeriesInfo>&) {}));
    ASSERT_TRUE(WaitSilent(node));
    if (c.operation == Operation::Studies) {
      ASSERT_TRUE(owner.RunUntil([&] { return answers.size() == static_cast<size_t>(c.answers); }));
    }
    if (c.operation == Operation::Move && c.answers > 0) {
      ASSERT_TRUE(owner.RunUntil([&] { return !pending.empty(); }));
    }
    EXPECT_FALSE(ended);

    const auto aborted = Clock::now();
    search.Abort();
    ASSERT_TRUE(owner.RunUntil([&] { return ended; }, 1s));
    EXPECT_LT(Clock::now() - aborted, 1s);
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(search.Running());
    if (c.operation == Operation::Studies) {
      std::vector<std::string> expected;
      for (int n = 1; n <= c.answers; ++n) expected.push_back("STALLED^" + std::to_string(n));
      EXPECT_EQ(answers, expected);
    }
    if (c.operation == Operation::Move && c.answers > 0) {
      EXPECT_EQ(pending.front(), c.answers);
    }
    if (c.operation == Operation::Series) {
      EXPECT_TRUE(log.Contains("ERROR, GetSeries, Series Query Failed, NODE, for Study UID=1.2.3"));
    }
  }
}

// A node that answers to the end: the answers in their order, then a successful end,
// after which the next operation may start.
TEST(RemoteSearchTest, AnsweredOperationsHandOverTheirAnswersAndThenTheirEnd) {
  OwnerThread owner;
  RemoteSearch search(owner.Post());
  {
    StallingNode node(StallingNode::Stops::Finishing, 3);
    std::vector<std::string> answers;
    std::optional<RemoteSearchResult> end;
    ASSERT_TRUE(search.FindStudies(
        TargetOf(node), StudyInfo{}, [&](const StudyInfo& answer) { answers.push_back(answer.StudyInstanceUID); },
        [&](const RemoteSearchResult& result) {
          EXPECT_FALSE(search.Running());  // its end may start the next operation
          end = result;
        }));
    ASSERT_TRUE(owner.RunUntil([&] { return end.has_value(); }));
    EXPECT_TRUE(end->Succeeded());
    EXPECT_EQ(end->answers, 3);
    EXPECT_EQ(answers, (std::vector<std::string>{"1.2.826.0.1.3680043.2.99.1", "1.2.826.0.1.3680043.2.99.2",
                                                 "1.2.826.0.1.3680043.2.99.3"}));
  }
  {
    StallingNode node(StallingNode::Stops::Finishing, 2);
    std::vector<SeriesInfo> series;
    bool found = false, ended = false;
    ASSERT_TRUE(search.FindSeries(TargetOf(node), "1.2.3", [&](bool ok, const std::vector<SeriesInfo>& answers) {
      found = ok;
      series = answers;
      ended = true;
    }));
    ASSERT_TRUE(owner.RunUntil([&] { return ended; }));
    EXPECT_TRUE(found);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[1].SeriesInstanceUID, "1.2.826.0.1.3680043.2.99.1.2");
  }
  {
    StallingNode node(StallingNode::Stops::Finishing, 2);
    std::vector<int> pending;
    std::optional<bool> moved;
    ASSERT_TRUE(search.MoveSeries(
        TargetOf(node), "1.2.3", "1.2.3.4", [&](int remaining) { pending.push_back(remaining); },
        [&](bool ok) { moved = ok; }));
    ASSERT_TRUE(owner.RunUntil([&] { return moved.has_value(); }));
    EXPECT_TRUE(*moved);
    EXPECT_EQ(pending, (std::vector<int>{2, 1}));
  }
}

// A search that is still waiting when its owner goes is cut and ended at once, and
// what it handed over before does nothing any more.
TEST(RemoteSearchTest, TheOwnerGoingEndsTheWaitAndWhatWasHandedOverDoesNothing) {
  OwnerThread owner;
  StallingNode node(StallingNode::Stops::AfterAnswers, 1);
  int answered = 0, ended = 0;
  Clock::time_point start;
  {
    RemoteSearch search(owner.Post());
    ASSERT_TRUE(search.FindStudies(
        TargetOf(node), StudyInfo{}, [&](const StudyInfo&) { ++answered; },
        [&](const RemoteSearchResult&) { ++ended; }));
    ASSERT_TRUE(WaitSilent(node));
    // The node went silent once its answer was written; the worker hands it over
    // when it has read it.
    ASSERT_TRUE(owner.WaitUntilWaiting(1));
    start = Clock::now();
  }
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_GE(owner.Waiting(), 1u);  // the answer at least
  owner.RunUntil([] { return false; }, 100ms);
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace vrk::test
