#include <gtest/gtest.h>

#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "platform/headless/headless_shell.hpp"
#include "support/log_capture.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;

// No client anywhere; the first look at the process list fails outright.
class FailingOnceProcessList final : public ProcessList {
 public:
  std::vector<ProcessInfo> snapshot() const override {
    if (!failed_.exchange(true)) throw std::runtime_error("process list unreadable");
    return {};
  }
  bool is_running(std::uint32_t) const override { return false; }

 private:
  mutable std::atomic<bool> failed_{false};
};

// The loop runs on a thread of its own and never ends; after a few turns the
// sleeper parks that thread for good, so nothing it holds is touched again.
TEST(WatcherThread, KeepsTurningAfterAFailedTurn) {
  test::CapturedLog log("info");
  // Leaked on purpose: the parked thread keeps references to them.
  auto* shell = new HeadlessShell;
  auto sleeper = std::make_shared<test::RecordingSleeper>();

  struct Park {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t pauses = 0;
    std::thread::id thread;
  };
  auto park = std::make_shared<Park>();
  sleeper->on_pause([park] {
    std::unique_lock lock(park->mutex);
    park->thread = std::this_thread::get_id();
    ++park->pauses;
    park->changed.notify_all();
    if (park->pauses >= 3) park->changed.wait(lock, [] { return false; });
  });

  WatcherDeps deps;
  deps.connector.processes = std::make_shared<FailingOnceProcessList>();
  deps.connector.fixed_lockfile_paths = {};
  deps.sleeper = sleeper;
  std::thread([shell, deps = std::move(deps)]() mutable {
    run_lcu_watcher(*shell, make_shared_state(), std::move(deps));
  }).detach();

  {
    std::unique_lock lock(park->mutex);
    ASSERT_TRUE(park->changed.wait_for(lock, seconds(10), [&] { return park->pauses >= 3; }));
    EXPECT_NE(park->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(sleeper->pauses(), (std::vector<milliseconds>{seconds(5), seconds(5), seconds(5)}));
  std::vector<std::string> lines;
  for (const auto& r : log.records())
    if (r.target == kWatcherTarget) lines.push_back(r.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"LCU watcher started", "watcher turn failed: process list unreadable"}));
  EXPECT_TRUE(shell->events().empty());
}

}  // namespace
}  // namespace fairwind
