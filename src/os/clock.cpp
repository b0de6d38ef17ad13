/*
 * The production clock and sleeper: system time cast to nanoseconds, and a pause that blocks the
 * calling thread.
 */
#include "os/clock.hpp"

#include <thread>

namespace fairwind {

UtcTime SystemClock::now_utc() const {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

void RealSleeper::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace fairwind
