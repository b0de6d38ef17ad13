#include "watcher/win_conditions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "backend/endpoints.hpp"
#include "json/number.hpp"
#include "json/writer.hpp"
#include "lcu/live_events.hpp"
#include "log/log.hpp"
#include "results/match_result.hpp"
#include "results/outbox.hpp"
#include "results/saved_results.hpp"
#include "results/series.hpp"
#include "watcher/display_number.hpp"

namespace fairwind {

namespace {

// How far behind the wall clock's time since its report the live clock of
// the game it was made in may be (a game that hitched or was paused briefly),
// and how far ahead (the clock read a moment before the report was made). A
// game started after the report is behind by that game's time at the report
// and all that came between: the end of the game, its screens, the lobby and
// the next loading screen.
constexpr double kSameGameLag = 30.0;
constexpr double kSameGameLead = 5.0;

// Marks and the accepted report belong to one game.
void start_new_game(const WatcherEnv& env) {
  CurrentGame& game = *env.game;
  // Until the session tells the new game's id, its records are not known.
  game.game_id.reset();
  game.last_game_time.reset();
  game.win_report_accepted = false;
  game.continues_unidentified_report = false;
  env.state->write([](AppState& s) {
    s.win_condition_marks.clear();
    s.unidentified_report.reset();
  });
}

// A game whose id could not be read is known again by its live clock: the
// same game has run on from its report's game time as the wall clock did. A
// game that is not it forgets the report.
void recall_unidentified_report(const WatcherEnv& env, double game_time) {
  const auto report = env.state->read([](const AppState& s) { return s.unidentified_report; });
  if (!report) return;
  const double since = std::chrono::duration<double>(env.clock.now_utc() - report->at).count();
  const double behind = report->game_time + since - game_time;
  if (game_time >= report->game_time && behind <= kSameGameLag && behind >= -kSameGameLead) {
    env.game->continues_unidentified_report = true;
    return;
  }
  env.state->write([](AppState& s) { s.unidentified_report.reset(); });
}

// The game's report as this run or an earlier one recorded it: a restart in
// the same game, or the page setting the match again, does not re-arm a
// game whose report is queued or accepted.
void recall_reported_game(const WatcherEnv& env) {
  CurrentGame& game = *env.game;
  if (game.continues_unidentified_report) {
    game.win_report_accepted = true;
    return;
  }
  if (!game.game_id) return;
  env.state->read([&](const AppState& s) {
    const auto* record = find_one_v_one_game(s, *game.game_id);
    game.win_report_accepted = record != nullptr && record->report != OneVersusOneGame::Report::None;
  });
}

}  // namespace

std::uint64_t whole_second_key(double game_time) {
  if (!(game_time > 0.0)) return 0;  // negative, zero or NaN
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (game_time >= kTwoTo64) return UINT64_MAX;
  return static_cast<std::uint64_t>(game_time);  // in range, so the cast truncates
}

std::string_view win_condition_name(WinCondition condition) {
  switch (condition) {
    case WinCondition::Kill: return "Kill";
    case WinCondition::CreepScore100: return "CreepScore100";
    case WinCondition::TowerDestroyed: return "TowerDestroyed";
  }
  return "Kill";
}

std::optional<WinConditionHit> detect_win_condition(const LocalPlayerSnapshot& snapshot, std::string_view own_name,
                                                    const LivePlayer* own_player, const LiveGameData& live,
                                                    const CurrentGame& game) {
  const double game_time = live.game_data.game_time;
  if (!snapshot.one_v_one_match || snapshot.already_marked || !(game_time >= 1.0)) return std::nullopt;
  if (game.win_report_accepted) return std::nullopt;

  WinConditionHit hit{std::string(own_name), WinCondition::CreepScore100, game_time, whole_second_key(game_time)};
  if (own_player && own_player->scores.creep_score && snapshot.previous_creep_score <= 99 &&
      *own_player->scores.creep_score >= 100) {
    return hit;
  }
  const std::vector<LiveEvent>* events = live_event_list(live.events);
  if (events == nullptr) return std::nullopt;
  const std::optional<std::string> no_game_name;
  const auto& own_game_name = own_player ? own_player->riot_id_game_name : no_game_name;
  for (const auto& event : *events) {
    if (!killer_is(event.killer, own_name, own_game_name)) continue;
    const std::string_view name = event.name;
    if (is_turret_kill(name)) {
      hit.condition = WinCondition::TowerDestroyed;
      return hit;
    }
    if (name == "ChampionKill" && own_player && own_player->scores.kills > snapshot.previous_kills) {
      hit.condition = WinCondition::Kill;
      return hit;
    }
  }
  return std::nullopt;
}

std::string win_condition_hit_text(const WinConditionHit& hit) {
  std::string out = "{\"winnerSummoner\":";
  json::append_string(out, hit.winner);
  out += ",\"condition\":";
  json::append_string(out, win_condition_name(hit.condition));
  out += ",\"gameTime\":";
  json::append_double(out, hit.game_time);
  out += '}';
  return out;
}

std::string win_condition_report_body(const WinConditionHit& hit) {
  return json::to_text({{"condition", win_condition_name(hit.condition)},
                        {"gameTime", float_value(hit.game_time)},
                        {"winnerSummonerName", hit.winner}});
}

void check_one_v_one_win(const WatcherEnv& env, const LocalPlayerSnapshot& snapshot, std::string_view own_name,
                         const LivePlayer* own_player, const LiveGameData& live) {
  CurrentGame& game = *env.game;
  recall_reported_game(env);
  const auto hit = detect_win_condition(snapshot, own_name, own_player, live, game);
  if (!hit) return;

  env.state->write([&](AppState& s) { s.win_condition_marks.push_back(hit->key); });
  // The report below goes on whether or not the pages heard of the hit.
  emit_game_event_text(env.shell, env.page_events.get(), "lcu:1v1-win-detected", win_condition_hit_text(*hit));
  log::info(kWatcherTarget, "1v1 win condition detected: condition={} winner={} game_time={}",
            win_condition_name(hit->condition), printable_for_log(hit->winner), display_number(hit->game_time));
  if (!queue_win_condition(env, *snapshot.one_v_one_match, *hit)) return;
  game.win_report_accepted = true;
}

bool queue_win_condition(const WatcherEnv& env, const ActiveMatch& match, const WinConditionHit& hit) {
  const std::optional<std::uint64_t> game_id = env.game->game_id;
  // The series as it stands with this win, whenever the back end takes it.
  const SeriesScore series =
      env.state->read([](const AppState& s) { return series_score(s.series_results, GameOutcome::Win); });
  // A game whose id could not be read is reported under no id: its entry
  // alone says whether it was sent, so no other game's report can stand for it.
  OutboxEntry entry{0,
                    OutboxKind::WinCondition,
                    match.match_id,
                    match.tournament_id,
                    match.backend_url,
                    win_condition_report_body(hit),
                    game_id.value_or(kUnknownGameId),
                    true,
                    match.best_of,
                    env.clock.now_utc(),
                    series};
  auto queued = env.outbox->add(std::move(entry));
  if (!queued) {
    log::error(kWatcherTarget, "1v1 win-condition report cannot be kept for sending: {}", queued.error());
    return false;
  }
  const UtcTime now = env.clock.now_utc();
  env.state->write([&](AppState& s) {
    lend_backend_token(s, match_token_key(match.match_id), match.auth_token);
    if (!game_id) {
      // Kept with the results, so a restart in this game does not report it again.
      s.unidentified_report = UnidentifiedGameReport{hit.game_time, now};
      return;
    }
    auto& record = one_v_one_game(s, *game_id);
    if (record.report == OneVersusOneGame::Report::None) record.report = OneVersusOneGame::Report::Queued;
  });
  return true;
}

void note_session_game(const WatcherEnv& env, std::optional<std::uint64_t> game_id) {
  CurrentGame& game = *env.game;
  // The client's 0 means it has no game: as unknown as an unreadable session.
  if (game_id == kUnknownGameId) game_id.reset();
  // The first game seen has nothing to forget. An unreadable session makes
  // the game unknown, so the clock tells whether a new one began.
  if (game_id && game.game_id && *game.game_id != *game_id) start_new_game(env);
  game.game_id = game_id;
  if (!game_id) return;
  // Where this game's result goes, should the program be restarted before
  // its end; a restart within the game keeps the first record.
  env.state->write([&](AppState& s) {
    if (!s.game_target || s.game_target->game_id != *game_id) s.game_target = game_target_of(s, *game_id);
  });
}

void note_game_time(const WatcherEnv& env, double game_time) {
  if (std::isnan(game_time)) return;
  CurrentGame& game = *env.game;
  // A client that reconnects to the same game may report a lower clock;
  // the game id, when known, is what tells a new game.
  if (!game.game_id && game.last_game_time && game_time < *game.last_game_time) start_new_game(env);
  // The first clock of a game: is it the one an earlier run reported?
  if (!game.last_game_time && !game.continues_unidentified_report) recall_unidentified_report(env, game_time);
  game.last_game_time = game_time;
}

}  // namespace fairwind
