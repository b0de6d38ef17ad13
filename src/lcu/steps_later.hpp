// The watcher's overlay, live-game and one-versus-one steps. The loop calls
// them at their places in a turn; until those features are built they do
// nothing.
#pragma once

#include <optional>
#include <vector>

#include "lcu/live_data.hpp"
#include "lcu/watcher_env.hpp"
#include "state/records.hpp"

namespace fairwind {

struct LcuConnector;

// Empties the overlay player cache and its resolved flag.
void clear_player_cache(const WatcherEnv& env);
// Shows or hides the overlay window with these players; never waits for it.
void update_overlay_window(const WatcherEnv& env, const std::vector<OverlayPlayer>& players, bool show);
// Once, when the phase becomes InProgress.
void enter_in_progress(const WatcherEnv& env, const LcuConnector& connector);
// InProgress turns while the loading screen may still be up.
void poll_loading_screen(const WatcherEnv& env, const LcuConnector& connector, std::optional<LiveGameData> live);
// Every InProgress turn.
void poll_live_game(const WatcherEnv& env, const LcuConnector& connector, std::optional<LiveGameData> live);

}  // namespace fairwind
