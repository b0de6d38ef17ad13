// The watcher's loading-screen overlay step: while a game loads, the overlay
// window shows the game's players, first under their Riot IDs and then under
// the Discord names the back end knows.
#pragma once

#include <optional>
#include <vector>

#include "lcu/live_data.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

struct LcuConnector;

// Below this live game time the game is still on its loading screen.
inline constexpr double kLoadingScreenThreshold = 1.0;

// Once, when the phase becomes InProgress: an empty cache, then (with the
// overlay enabled) the session's players shown under their Riot IDs and,
// once the look-up off the watcher's thread answers, under their Discord
// names. It also reads the session's game id: a game other than the last one
// starts the one-versus-one bookkeeping afresh.
void enter_in_progress(const WatcherEnv& env, const LcuConnector& connector);

// InProgress turns without live data or with a game time below the
// threshold. `live` is the turn's one read of the live data (nothing while
// the game refuses or answers 404); it is not read again. The names are
// looked up off the watcher's thread and shown when they come.
void poll_loading_screen(const WatcherEnv& env, const LcuConnector& connector, const std::optional<LiveGameData>& live);

// Fills the cache with the live players' Discord names, off the watcher's
// thread, unless their names are known, a look-up is on its way or the pause
// after a failed one lasts. Shows nothing: the next loading turn does.
void request_live_player_names(const WatcherEnv& env, const std::vector<LivePlayer>& players);

}  // namespace fairwind
