// AppState behind one reader-writer lock. Users copy values in or out inside
// read()/write() and leave before any request, emit wait or pause; the lock
// is not re-entrant, so a section must not call back into the state.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "state/app_state.hpp"

namespace fairwind {

// Told of every write: under the lock it looks at the new state and may
// hand back work (writing what must survive a restart, waking a sender) that
// runs once the lock is released, before write() returns.
class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  virtual std::function<void()> after_write(const AppState& state) = 0;
};

class SharedState {
 public:
  SharedState() = default;
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  template <typename Fn>
  auto read(Fn&& fn) const -> std::invoke_result_t<Fn, const AppState&> {
    std::shared_lock lock(mutex_);
    return std::forward<Fn>(fn)(std::as_const(state_));
  }

  template <typename Fn>
  auto write(Fn&& fn) -> std::invoke_result_t<Fn, AppState&> {
    std::unique_lock lock(mutex_);
    std::function<void()> then;
    const auto observe = [&] {
      if (observer_) then = observer_->after_write(state_);
      lock.unlock();
      if (then) then();
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Fn, AppState&>>) {
      std::forward<Fn>(fn)(state_);
      observe();
    } else {
      auto result = std::forward<Fn>(fn)(state_);
      observe();
      return result;
    }
  }

  // Set once, before any other thread uses the state.
  void set_write_observer(std::shared_ptr<WriteObserver> observer) { observer_ = std::move(observer); }

 private:
  mutable std::shared_mutex mutex_;
  AppState state_;
  std::shared_ptr<WriteObserver> observer_;
};

using SharedStateHandle = std::shared_ptr<SharedState>;

inline SharedStateHandle make_shared_state() { return std::make_shared<SharedState>(); }

}  // namespace fairwind
