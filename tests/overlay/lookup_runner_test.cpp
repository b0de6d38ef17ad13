// The overlay's look-ups off the watcher's thread: one in flight, a growing
// pause after failures, and results of a cancelled look-up dropped.
#include "overlay/lookup_runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace fairwind {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Lookups : public ::testing::Test {
 protected:
  LookupRunner::Job failing() {
    return [this](const LookupRunner::Wanted&) -> std::optional<LookupRunner::Delivery> {
      ++runs_;
      return std::nullopt;
    };
  }
  LookupRunner::Job succeeding() {
    return [this](const LookupRunner::Wanted&) -> std::optional<LookupRunner::Delivery> {
      ++runs_;
      return [this] { ++delivered_; };
    };
  }

  Clock::time_point now_{};
  LookupRunner runner_{[this] { return now_; }};
  std::atomic<int> runs_{0};
  std::atomic<int> delivered_{0};
};

TEST_F(Lookups, AfterEachFailureTheNextWaitsFiveSecondsDoublingToAMinute) {
  const std::chrono::seconds pauses[] = {5s, 10s, 20s, 40s, 60s, 60s};
  for (const auto pause : pauses) {
    SCOPED_TRACE(pause.count());
    ASSERT_TRUE(runner_.start(failing()));
    ASSERT_TRUE(runner_.wait_idle(10s));
    now_ += pause - 1ms;
    EXPECT_FALSE(runner_.start(failing()));
    now_ += 1ms;
  }
  EXPECT_EQ(runs_, 6);
  // A success ends the pauses.
  ASSERT_TRUE(runner_.start(succeeding()));
  ASSERT_TRUE(runner_.wait_idle(10s));
  EXPECT_EQ(delivered_, 1);
  EXPECT_EQ(runner_.next_backoff(), kFirstLookupBackoff);
  EXPECT_TRUE(runner_.start(succeeding()));
}

TEST_F(Lookups, OneInFlightAndACancelledOneDeliversNothing) {
  std::promise<void> let_go;
  auto gate = let_go.get_future().share();
  std::atomic<bool> still_wanted{true};
  ASSERT_TRUE(runner_.start([this, gate, &still_wanted](const LookupRunner::Wanted& wanted) {
    gate.wait();
    still_wanted = wanted();
    return std::optional<LookupRunner::Delivery>([this] { ++delivered_; });
  }));
  EXPECT_TRUE(runner_.in_flight());
  EXPECT_FALSE(runner_.start(succeeding()));
  runner_.cancel();
  let_go.set_value();
  ASSERT_TRUE(runner_.wait_idle(10s));
  EXPECT_EQ(delivered_, 0);
  // What the job would store itself it is told to leave alone.
  EXPECT_FALSE(still_wanted);
  EXPECT_EQ(runs_, 0);
  // The next look-up goes out at once and delivers.
  ASSERT_TRUE(runner_.start(succeeding()));
  ASSERT_TRUE(runner_.wait_idle(10s));
  EXPECT_EQ(delivered_, 1);
}

TEST_F(Lookups, AJobThatThrowsCountsAsAFailure) {
  ASSERT_TRUE(runner_.start(
      [](const LookupRunner::Wanted&) -> std::optional<LookupRunner::Delivery> { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(runner_.wait_idle(10s));
  EXPECT_FALSE(runner_.start(succeeding()));
  EXPECT_EQ(runner_.next_backoff(), 2 * kFirstLookupBackoff);
}

}  // namespace
}  // namespace fairwind
