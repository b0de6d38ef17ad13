/*
 * Each watcher step here has an empty body: it ignores its arguments and returns at once, changing
 * no state.
 */
#include "lcu/steps_later.hpp"

namespace fairwind {

void clear_player_cache(const WatcherEnv&) {}

void update_overlay_window(const WatcherEnv&, const std::vector<OverlayPlayer>&, bool) {}

void enter_in_progress(const WatcherEnv&, const LcuConnector&) {}

void poll_loading_screen(const WatcherEnv&, const LcuConnector&, std::optional<LiveGameData>) {}

void poll_live_game(const WatcherEnv&, const LcuConnector&, std::optional<LiveGameData>) {}

}  // namespace fairwind
