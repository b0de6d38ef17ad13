/*
 * Tests the task pool. Tasks that block do not keep a timer or a later task from running, because
 * the pool grows past its starting thread count. A task that throws does not stop the tasks after
 * it.
 */
#include "os/task_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace fairwind {
namespace {

using namespace std::chrono_literals;

// A gate that blocked tasks wait at until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;

  // Counts itself as waiting and notifies wait_for_waiting, then blocks until release opens the
  // gate.
  void wait() {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  // True once at least n tasks are waiting at the gate; false if ten seconds pass first.
  bool wait_for_waiting(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return waiting >= n; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(TaskPoolTest, BlockedTasksNeverHoldUpATimerOrAnotherTask) {
  TaskPool pool(2);
  Gate gate;
  for (int i = 0; i < 6; ++i) pool.spawn([&] { gate.wait(); });
  ASSERT_TRUE(gate.wait_for_waiting(6));  // all six run at once: the pool grew

  std::mutex mutex;
  std::condition_variable changed;
  bool timer_ran = false, task_ran = false;
  pool.spawn_after(10ms, [&] {
    std::lock_guard lock(mutex);
    timer_ran = true;
    changed.notify_all();
  });
  pool.spawn([&] {
    std::lock_guard lock(mutex);
    task_ran = true;
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return timer_ran && task_ran; }));
  }
  // The gate opens before shutdown so the six blocked tasks can finish.
  gate.release();
  pool.shutdown();
}

TEST(TaskPoolTest, ATaskThatThrowsLeavesThePoolWorking) {
  TaskPool pool(1);
  std::atomic<bool> ran{false};
  pool.spawn([] { throw std::runtime_error("boom"); });
  pool.spawn([&] { ran = true; });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!ran && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace fairwind
