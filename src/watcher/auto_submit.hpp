// Automatic submission of a finished game: to the active bracket match (with
// the best-of series counted and announced), or else to the active scrim.
#pragma once

#include <optional>
#include <string>

#include "state/records.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

// True when the result counts as submitted; the caller keeps any other
// result as the pending match data.
[[nodiscard]] bool auto_submit_result(const WatcherEnv& env, const MatchResult& result,
                                      const std::optional<std::string>& summoner_name);

}  // namespace fairwind
