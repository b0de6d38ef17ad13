// The end-of-game step: once per finished game, build the local player's
// MatchResult from the client's statistics block, announce it, submit it and
// keep it in the series results (and as pending data when not submitted).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lcu/eog_stats.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

struct LcuConnector;

// Reads the block from the client and hands it to handle_eog_block.
void handle_end_of_game(const WatcherEnv& env, const LcuConnector& connector);

// The current summoner's puuid, asked of the client only when a block needs
// it to find the local player.
using CurrentPuuid = std::function<std::optional<std::string>()>;

// Everything after the block request; none means the client had no usable
// block yet. The local player is the one the block marks with isLocalPlayer
// when it marks any; else the one whose puuid is the current summoner's;
// else the first whose name is the summoner name, ignoring ASCII case.
void handle_eog_block(const WatcherEnv& env, const std::optional<EogStatsBlock>& block,
                      const CurrentPuuid& current_puuid = {});

}  // namespace fairwind
