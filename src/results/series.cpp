/*
 * Scores a best-of series from the games counted so far, decides when it is over, and builds the
 * JSON payloads that report a submitted game or a finished series.
 */
#include "results/series.hpp"

#include <algorithm>

namespace fairwind {

SeriesScore count_series(std::span<const MatchResult> results) {
  const auto won =
      static_cast<std::uint32_t>(std::ranges::count_if(results, [](const MatchResult& r) { return r.win; }));
  // Every counted game that is not a win is a loss; for example, 5 results with 3 wins give a
  // score of 3-2.
  return {won, static_cast<std::uint32_t>(results.size()) - won};
}

// The next game is not part of earlier: a Win adds one to wins, and any other outcome adds one to
// losses.
SeriesScore series_score(std::span<const MatchResult> earlier, GameOutcome next) {
  const auto [won, lost] = count_series(earlier);
  const bool win = next == GameOutcome::Win;
  return {won + (win ? 1 : 0), lost + (win ? 0 : 1)};
}

// With best_of 4, half is 2, so a side needs 3 wins, and a 2-2 tie is not decided.
bool series_decided(std::uint32_t wins, std::uint32_t losses, std::uint32_t best_of) {
  const std::uint32_t half = best_of / 2;
  return wins > half || losses > half;
}

nlohmann::json result_submitted_failure(std::string_view error) { return {{"error", error}, {"success", false}}; }

nlohmann::json result_submitted_success(std::uint64_t game_id, std::string_view match_id, bool series_complete,
                                        std::uint32_t wins, std::uint32_t losses, bool win) {
  // seriesScore is a two-element array holding wins, then losses.
  return {
      {"gameId", game_id}, {"matchId", match_id}, {"seriesComplete", series_complete}, {"seriesScore", {wins, losses}},
      {"success", true},   {"win", win}};
}

nlohmann::json one_v_one_result_submitted(std::string_view match_id, bool series_complete, std::uint32_t wins,
                                          std::uint32_t losses) {
  return {{"matchId", match_id}, {"seriesComplete", series_complete}, {"seriesScore", {wins, losses}},
          {"success", true},     {"via1v1WinCondition", true},        {"win", true}};
}

nlohmann::json series_complete_event(std::string_view match_id, std::uint32_t wins, std::uint32_t losses,
                                     std::uint32_t best_of) {
  return {{"bestOf", best_of}, {"losses", losses}, {"matchId", match_id}, {"wins", wins}};
}

}  // namespace fairwind
