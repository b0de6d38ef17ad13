#include "watcher/auto_submit.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "results/series.hpp"
#include "results/submission.hpp"

namespace fairwind {

namespace {

// A successful submission settles this game only. The pending data may by
// now hold an older game that failed to submit; the page can still send that
// one by hand, so it stays.
void forget_pending_if_same_game(AppState& state, std::uint64_t game_id) {
  if (state.match_data && state.match_data->game_id == game_id) state.match_data.reset();
}

bool submit_to_match(const WatcherEnv& env, const ActiveMatch& match, const MatchResult& result,
                     const std::optional<std::string>& summoner_name) {
  const std::string game_id = std::to_string(result.game_id);
  const bool recorded = env.state->read([&](const AppState& state) {
    return std::ranges::find(state.submitted_game_ids, game_id) != state.submitted_game_ids.end();
  });
  if (recorded) return true;

  log::info(kWatcherTarget, "auto-submitting result for match {} (game {})", printable_for_log(match.match_id),
            game_id);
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
    state.submitted_game_ids.push_back(game_id);
    forget_pending_if_same_game(state, result.game_id);
    const auto [wins, losses] = series_score(state.series_results, result.win);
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
  env.state->write([&](AppState& state) {
    state.submitted_game_ids.push_back(std::to_string(result.game_id));
    forget_pending_if_same_game(state, result.game_id);
  });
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
