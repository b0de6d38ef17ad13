// The end-of-game step: once per finished game, build the local player's
// MatchResult from the client's statistics block, announce it, submit it and
// keep it in the series results (and as pending data when not submitted).
#pragma once

#include <optional>
#include <string_view>

#include "lcu/eog_stats.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

struct LcuConnector;

// Reads the block from the client and hands it to handle_eog_block.
void handle_end_of_game(const WatcherEnv& env, const LcuConnector& connector);

// Everything after the block request; none means the client had no usable
// block yet.
void handle_eog_block(const WatcherEnv& env, const std::optional<EogStatsBlock>& block);

}  // namespace fairwind
