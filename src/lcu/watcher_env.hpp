// What the watcher's steps are handed: the application handle, the shared
// state, the clock that stamps results and how back-end clients are built.
#pragma once

#include <string_view>

#include "net/backend_request.hpp"
#include "platform/clock.hpp"
#include "platform/shell.hpp"
#include "state/shared_state.hpp"

namespace fairwind {

inline constexpr std::string_view kWatcherTarget = "fairwind_desktop::lcu::watcher";

struct WatcherEnv {
  Shell& shell;
  SharedStateHandle state;
  const Clock& clock;
  BackendOptions backend;
};

}  // namespace fairwind
