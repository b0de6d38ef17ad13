// What the watcher's steps are handed: the application handle, the shared
// state, the clock that stamps results, how back-end clients are built, where
// the Discord look-ups go and the loop's memory of the game in progress.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "backend/backend_request.hpp"
#include "fairwind/settings.hpp"
#include "lcu/riot_ids.hpp"
#include "os/clock.hpp"
#include "overlay/lookup_runner.hpp"
#include "results/held_page_events.hpp"
#include "results/outbox.hpp"
#include "shell/shell.hpp"
#include "state/shared_state.hpp"
#include "watcher/current_game.hpp"

namespace fairwind {

inline constexpr std::string_view kWatcherTarget = "fairwind_desktop::lcu::watcher";

struct WatcherEnv {
  Shell& shell;
  SharedStateHandle state;
  const Clock& clock;
  BackendOptions backend;
  // Where the Discord look-ups go, whatever the update channel.
  std::string lookup_origin = settings::test_backend_origin;
  // The loop's memory of the game in progress, shared by the copies of one env.
  std::shared_ptr<CurrentGame> game = std::make_shared<CurrentGame>();
  // The Discord look-ups of the overlay, run off the watcher's thread.
  std::shared_ptr<LookupRunner> lookups = std::make_shared<LookupRunner>();
  // The Riot IDs the client gave for the session's puuids, this game's only.
  std::shared_ptr<RiotIdCache> riot_ids = std::make_shared<RiotIdCache>();
  // Where results and win reports wait until the back end accepted them.
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>(std::nullopt);
  // Holds a game's events until the main page listens; none: sent at once.
  std::shared_ptr<HeldPageEvents> page_events = nullptr;
};

}  // namespace fairwind
