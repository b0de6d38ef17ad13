#include "watcher/auto_submit.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "results/series.hpp"
#include "results/submission.hpp"

namespace fairwind {

namespace {

bool submit_to_match(const WatcherEnv& env, const ActiveMatch& match, const MatchResult& result,
                     const std::optional<std::string>& summoner_name) {
  const bool recorded = env.state->read([&](const AppState& state) { return game_submitted(state, result.game_id); });
  if (recorded) return true;

  log::info(kWatcherTarget, "auto-submitting result for match {} (game {})", printable_for_log(match.match_id),
            result.game_id);
  auto response =
      submit_result_to_backend(env.backend, match.backend_url, match.match_id, match.auth_token, result, summoner_name);
  if (!response) {
    log::error(kWatcherTarget, "auto-submit failed: {}", printable_for_log(response.error()));
    (void)env.shell.emit("lcu:result-submitted", result_submitted_failure(response.error()));
    return false;
  }
  log::info(kWatcherTarget, "auto-submit succeeded: {}", response->message);

  // One write section, so no command sees the game recorded but the series
  // not yet counted. Emitting only posts, so the lock is held briefly.
  env.state->write([&](AppState& state) {
    record_submitted_game(state, result.game_id);
    const auto [wins, losses] = series_score(state.series_results, result.win ? GameOutcome::Win : GameOutcome::Loss);
    const bool decided = series_decided(wins, losses, match.best_of);
    (void)env.shell.emit("lcu:result-submitted",
                         result_submitted_success(result.game_id, match.match_id, decided, wins, losses, result.win));
    if (!decided) return;
    log::info(kWatcherTarget, "series complete: {}:{} (Bo{})", wins, losses, match.best_of);
    (void)env.shell.emit("lcu:series-complete", series_complete_event(match.match_id, wins, losses, match.best_of));
    // The page may have set another match while the request ran; that one
    // is not the series that just ended.
    if (state.active_match && state.active_match->match_id == match.match_id) state.active_match.reset();
  });
  return true;
}

bool submit_to_scrim(const WatcherEnv& env, const MatchResult& result) {
  const auto scrim = env.state->read([](const AppState& state) { return state.active_scrim; });
  if (!scrim) return false;
  const auto response = submit_scrim_game_result(env.backend, *scrim, result);
  if (!response) {
    log::error(kWatcherTarget, "scrim game-result request failed: {}", printable_for_log(response.error()));
    return false;
  }
  if (!is_success(response->status)) {
    log::warn(kWatcherTarget, "scrim game-result failed: status={}", status_text(response->status));
    return false;
  }
  log::info(kWatcherTarget, "scrim game-result submitted for game {}", result.game_id);
  env.state->write([&](AppState& state) { record_submitted_game(state, result.game_id); });
  return true;
}

}  // namespace

bool auto_submit_result(const WatcherEnv& env, const MatchResult& result,
                        const std::optional<std::string>& summoner_name) {
  const auto [match, scrim_set] = env.state->read(
      [](const AppState& state) { return std::make_pair(state.active_match, state.active_scrim.has_value()); });
  if (match) return submit_to_match(env, *match, result, summoner_name);
  if (scrim_set) return submit_to_scrim(env, result);
  return false;
}

}  // namespace fairwind
