// Time for watcher tests: a clock that says what the test set, and a sleeper
// that records each pause and returns at once, so a timeline with 5 s and
// 1 s pauses runs in milliseconds and its pauses can be asserted.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "os/clock.hpp"

namespace fairwind::test {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(UtcTime time = {}) : time_(time) {}
  UtcTime now_utc() const override {
    std::lock_guard lock(mutex_);
    return time_;
  }
  void set(UtcTime time) {
    std::lock_guard lock(mutex_);
    time_ = time;
  }

 private:
  mutable std::mutex mutex_;
  UtcTime time_;
};

class RecordingSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      pauses_.push_back(duration);
      hook = hook_;
    }
    if (hook) hook();
  }
  std::vector<std::chrono::milliseconds> pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    pauses_.clear();
  }
  // Runs after every recorded pause, on the sleeping thread.
  void on_pause(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> hook_;
};

}  // namespace fairwind::test
