// AppState behind one reader-writer lock. Users copy values in or out inside
// read()/write() and leave before any request, emit wait or pause; the lock
// is not re-entrant, so a section must not call back into the state.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

#include "state/app_state.hpp"

namespace fairwind {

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
    return std::forward<Fn>(fn)(state_);
  }

 private:
  mutable std::shared_mutex mutex_;
  AppState state_;
};

using SharedStateHandle = std::shared_ptr<SharedState>;

inline SharedStateHandle make_shared_state() { return std::make_shared<SharedState>(); }

}  // namespace fairwind
