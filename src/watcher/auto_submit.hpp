// Automatic submission of a finished game: its result is put into the outbox
// for the active bracket match, or else for the active scrim; the outbox's
// sender delivers it, counts and announces the series.
#pragma once

#include <optional>
#include <string>

#include "state/records.hpp"
#include "watcher/watcher_env.hpp"

namespace fairwind {

// True when the game was accepted already; the caller keeps any other
// result as pending until the back end accepts it.
[[nodiscard]] bool auto_submit_result(const WatcherEnv& env, const MatchResult& result,
                                      const std::optional<std::string>& summoner_name);

}  // namespace fairwind
