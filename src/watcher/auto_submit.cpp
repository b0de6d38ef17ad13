#include "watcher/auto_submit.hpp"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "log/log.hpp"
#include "results/saved_results.hpp"
#include "results/series.hpp"
#include "results/submission.hpp"

namespace fairwind {

namespace {

struct Target {
  std::optional<ActiveMatch> match;
  std::optional<ActiveScrim> scrim;
};

void queue(const WatcherEnv& env, OutboxEntry entry) {
  const std::uint64_t game_id = entry.game_id;
  if (auto queued = env.outbox->add(std::move(entry)); !queued)
    log::error(kWatcherTarget, "the result of game {} cannot be kept for sending ({}); it stays pending", game_id,
               queued.error());
}

}  // namespace

bool auto_submit_result(const WatcherEnv& env, const MatchResult& result,
                        const std::optional<std::string>& summoner_name) {
  const auto [target, recorded, series] = env.state->read([&](const AppState& s) {
    // A game the program was restarted in goes where it was to go when it
    // started, also when it belonged to no match.
    Target t{s.active_match, s.active_scrim};
    if (s.restored_game_target && s.restored_game_target->game_id == result.game_id)
      t = {s.restored_game_target->match, s.restored_game_target->scrim};
    // The series as it stands now that the game ended, carried with the
    // result: whenever the back end accepts it, it counts this match's games,
    // not those of a match the page set meanwhile. The series results belong
    // to the active match; a game of another one starts its count afresh.
    std::vector<MatchResult> earlier;
    if (t.match && s.active_match && s.active_match->match_id == t.match->match_id)
      std::ranges::copy_if(s.series_results, std::back_inserter(earlier),
                           [&](const MatchResult& r) { return r.game_id != result.game_id; });
    return std::tuple{t, game_submitted(s, result.game_id),
                      series_score(earlier, result.win ? GameOutcome::Win : GameOutcome::Loss)};
  });
  if (target.match) {
    if (recorded) return true;
    // Queued by a run that ended before the game became pending.
    if (env.outbox->holds_game(OutboxKind::BracketResult, result.game_id)) return false;
    const ActiveMatch& match = *target.match;
    env.state->write([&](AppState& s) { lend_backend_token(s, match_token_key(match.match_id), match.auth_token); });
    queue(env, {0, OutboxKind::BracketResult, match.match_id, match.tournament_id, match.backend_url,
                lcu_result_report_body(result, summoner_name), result.game_id, result.win, match.best_of,
                env.clock.now_utc(), series});
    return false;
  }
  if (target.scrim) {
    if (recorded) return true;
    if (env.outbox->holds_game(OutboxKind::ScrimResult, result.game_id)) return false;
    const ActiveScrim& scrim = *target.scrim;
    env.state->write([&](AppState& s) { lend_backend_token(s, scrim_token_key(scrim.scrim_id), scrim.auth_token); });
    queue(env, {0,
                OutboxKind::ScrimResult,
                scrim.scrim_id,
                {},
                scrim.backend_url,
                scrim_game_result_body(result),
                result.game_id,
                result.win,
                1,
                env.clock.now_utc(),
                std::nullopt});
  }
  return false;
}

}  // namespace fairwind
