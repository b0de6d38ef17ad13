/*
 * Runs one look-up job at a time on a thread of its own. cancel() raises a generation count, which
 * makes the deliveries of older jobs be skipped. After each failure, a pause that doubles keeps
 * start() refusing.
 */
#include "overlay/lookup_runner.hpp"

#include <algorithm>
#include <exception>

namespace fairwind {

LookupRunner::LookupRunner(Now now) : now_(std::move(now)) {}

LookupRunner::~LookupRunner() {
  if (thread_.joinable()) thread_.join();
}

bool LookupRunner::start(Job job) {
  std::unique_lock lock(mutex_);
  if (in_flight_) return false;
  // After a first failure, not_before_ is now + 5 s, and every start() before then answers false.
  if (not_before_ && now_() < *not_before_) return false;
  // The previous look-up has finished; its thread only remains to be joined.
  if (thread_.joinable()) thread_.join();
  in_flight_ = true;
  const std::uint64_t generation = generation_;
  thread_ = std::thread([this, job = std::move(job), generation]() mutable { run(std::move(job), generation); });
  return true;
}

void LookupRunner::run(Job job, std::uint64_t generation) {
  std::optional<Delivery> delivery;
  try {
    // The job's Wanted is tied to the generation captured when it started, so it turns false once
    // cancel() runs.
    delivery = job([this, generation] { return wanted(generation); });
  } catch (const std::exception&) {
    // A job that throws counts as a failure and sets the pause, the same as one that returns
    // nothing.
    delivery.reset();
  }
  if (delivery) {
    // cancel() takes delivery_mutex_ first, so it either waits for a running delivery or raises
    // the generation before the check below.
    std::lock_guard delivering(delivery_mutex_);
    if (wanted(generation)) (*delivery)();
  }
  std::lock_guard lock(mutex_);
  if (delivery) {
    // Any delivery resets the pause, even one skipped because cancel() came first.
    not_before_.reset();
    backoff_ = kFirstLookupBackoff;
  } else {
    not_before_ = now_() + backoff_;
    // Successive failures pause 5, 10, 20, 40 and 60 s, then stay at 60 s (80 is capped).
    backoff_ = std::min(backoff_ * 2, kLastLookupBackoff);
  }
  in_flight_ = false;
  idle_.notify_all();
}

bool LookupRunner::wanted(std::uint64_t generation) const {
  std::lock_guard lock(mutex_);
  return generation == generation_;
}

void LookupRunner::cancel() {
  std::lock_guard delivering(delivery_mutex_);
  std::lock_guard lock(mutex_);
  ++generation_;
}

bool LookupRunner::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

std::chrono::milliseconds LookupRunner::next_backoff() const {
  std::lock_guard lock(mutex_);
  return backoff_;
}

bool LookupRunner::wait_idle(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !in_flight_; });
}

}  // namespace fairwind
