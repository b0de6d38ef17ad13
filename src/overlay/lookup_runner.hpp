// Runs the Discord-name look-ups of the loading-screen overlay off the
// watcher's thread: a look-up that hangs for its whole bound must not hold up
// the game's live reports, which go out once a second. At most one look-up is
// in flight; after a failure the next one waits (5 s, doubling to 60 s)
// instead of going out on every turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace fairwind {

inline constexpr std::chrono::milliseconds kFirstLookupBackoff = std::chrono::seconds(5);
inline constexpr std::chrono::milliseconds kLastLookupBackoff = std::chrono::seconds(60);

class LookupRunner {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  // What a look-up hands back when it succeeded: what to do with its result.
  using Delivery = std::function<void()>;
  // Whether the look-up's result is still wanted (no cancel() since it
  // started). Callable from any thread; it takes the runner's lock briefly.
  using Wanted = std::function<bool()>;
  // Runs on the look-up's thread; nothing means it failed.
  using Job = std::function<std::optional<Delivery>(const Wanted& wanted)>;

  explicit LookupRunner(Now now = [] { return std::chrono::steady_clock::now(); });
  // Waits for a look-up in flight (each is bounded), so that nothing it
  // delivers to outlives its owner.
  ~LookupRunner();
  LookupRunner(const LookupRunner&) = delete;
  LookupRunner& operator=(const LookupRunner&) = delete;

  // Starts `job` on a thread of its own unless a look-up is in flight or the
  // pause after a failure lasts; answers whether it started. A successful
  // job's delivery runs on that thread unless cancel() came meanwhile. What
  // the job itself stores it guards with `wanted`.
  bool start(Job job);

  // Results of look-ups already started are dropped: the game they were for
  // has started or ended. Waits while a delivery runs, so none comes after,
  // and from now on their `wanted` answers false. The pause after a failure
  // stays.
  void cancel();

  bool in_flight() const;
  // The pause the next failure will cause.
  std::chrono::milliseconds next_backoff() const;

  // Waits (bounded) until no look-up is in flight; for tests.
  bool wait_idle(std::chrono::milliseconds limit) const;

 private:
  void run(Job job, std::uint64_t generation);
  bool wanted(std::uint64_t generation) const;

  Now now_;
  mutable std::mutex mutex_;
  mutable std::condition_variable idle_;
  // Held while a delivery runs; cancel() takes it to wait one out.
  std::mutex delivery_mutex_;
  bool in_flight_ = false;
  std::uint64_t generation_ = 0;
  std::optional<std::chrono::steady_clock::time_point> not_before_;
  std::chrono::milliseconds backoff_ = kFirstLookupBackoff;
  std::thread thread_;
};

}  // namespace fairwind
