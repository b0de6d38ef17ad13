// Time, injected: production reads the system clock and really sleeps; tests
// use a fixed clock and a sleeper that records each pause and returns at once.
#pragma once

#include <chrono>

#include "state/records.hpp"

namespace fairwind {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual UtcTime now_utc() const = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

class SystemClock final : public Clock {
 public:
  UtcTime now_utc() const override;
};

class RealSleeper final : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
};

}  // namespace fairwind
