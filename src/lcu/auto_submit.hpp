// Automatic submission of a finished game: to the active bracket match (with
// the best-of series counted and announced), or else to the active scrim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lcu/watcher_env.hpp"
#include "state/records.hpp"

namespace fairwind {

// The series is decided once either side has more than half of the best-of
// count (integer division): Bo0 and Bo1 after the first game, Bo2 and Bo3
// at two, Bo5 at three.
bool series_decided(std::uint32_t wins, std::uint32_t losses, std::uint32_t best_of);

// Payloads of "lcu:result-submitted" and "lcu:series-complete".
nlohmann::json result_submitted_failure(std::string_view error);
nlohmann::json result_submitted_success(std::uint64_t game_id, std::string_view match_id, bool series_complete,
                                        std::uint32_t wins, std::uint32_t losses, bool win);
nlohmann::json series_complete_event(std::string_view match_id, std::uint32_t wins, std::uint32_t losses,
                                     std::uint32_t best_of);

// The scrim "/game-result" body, keys in byte order.
std::string scrim_game_result_body(const MatchResult& result);

// True when the result counts as submitted; the caller keeps any other
// result as the pending match data.
bool auto_submit_result(const WatcherEnv& env, const MatchResult& result,
                        const std::optional<std::string>& summoner_name);

}  // namespace fairwind
