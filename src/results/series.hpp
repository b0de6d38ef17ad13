// The best-of series of a bracket match: its score, when it is decided, and
// the payloads that announce a counted game and a decided series.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/records.hpp"

namespace fairwind {

struct SeriesScore {
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;

  bool operator==(const SeriesScore&) const = default;
};

// The wins and losses among the games counted so far.
SeriesScore count_series(std::span<const MatchResult> results);

enum class GameOutcome { Loss, Win };

// The games already in the series plus one more that ended with `next`.
SeriesScore series_score(std::span<const MatchResult> earlier, GameOutcome next);

// The series is decided once either side has more than half of the best-of
// count (integer division): Bo0 and Bo1 after the first game, Bo2 and Bo3
// at two, Bo5 at three.
bool series_decided(std::uint32_t wins, std::uint32_t losses, std::uint32_t best_of);

// Payloads of "lcu:result-submitted" and "lcu:series-complete".
nlohmann::json result_submitted_failure(std::string_view error);
nlohmann::json result_submitted_success(std::uint64_t game_id, std::string_view match_id, bool series_complete,
                                        std::uint32_t wins, std::uint32_t losses, bool win);
// The one-versus-one form: no game id, always a win.
nlohmann::json one_v_one_result_submitted(std::string_view match_id, bool series_complete, std::uint32_t wins,
                                          std::uint32_t losses);
nlohmann::json series_complete_event(std::string_view match_id, std::uint32_t wins, std::uint32_t losses,
                                     std::uint32_t best_of);

}  // namespace fairwind
