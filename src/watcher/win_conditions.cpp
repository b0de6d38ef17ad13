#include "watcher/win_conditions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "backend/endpoints.hpp"
#include "json/number.hpp"
#include "json/writer.hpp"
#include "lcu/live_events.hpp"
#include "log/log.hpp"
#include "results/match_result.hpp"
#include "results/series.hpp"
#include "watcher/display_number.hpp"

namespace fairwind {

namespace {

// Marks, the accepted report and the handled turrets belong to one game.
void start_new_game(const WatcherEnv& env) {
  CurrentGame& game = *env.game;
  game.last_game_time.reset();
  game.win_report_accepted = false;
  game.handled_turret_events.clear();
  env.state->write([](AppState& s) { s.win_condition_marks.clear(); });
}

// Counts the game just won on top of the finished games of the series.
void announce_series(const WatcherEnv& env, const ActiveMatch& match) {
  const auto [wins, losses] =
      env.state->read([](const AppState& s) { return series_score(s.series_results, GameOutcome::Win); });
  const bool decided = series_decided(wins, losses, match.best_of);
  // The report is what counts; a page that missed the events reads the
  // score from the back end.
  (void)env.shell.emit("lcu:result-submitted", one_v_one_result_submitted(match.match_id, decided, wins, losses));
  if (!decided) return;
  (void)env.shell.emit("lcu:series-complete", series_complete_event(match.match_id, wins, losses, match.best_of));
  // A match the page set while the report was on its way is another series.
  env.state->write([&](AppState& s) {
    if (s.active_1v1_match && s.active_1v1_match->match_id == match.match_id) s.active_1v1_match.reset();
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
  if (game.win_report_accepted && !snapshot.marks_empty) return std::nullopt;

  WinConditionHit hit{std::string(own_name), WinCondition::CreepScore100, game_time, whole_second_key(game_time), {}};
  if (own_player && own_player->scores.creep_score && snapshot.previous_creep_score <= 99 &&
      *own_player->scores.creep_score >= 100) {
    return hit;
  }
  const std::vector<LiveEvent>* events = live_event_list(live.events);
  if (events == nullptr) return std::nullopt;
  const std::optional<std::string> no_game_name;
  const auto& own_game_name = own_player ? own_player->riot_id_game_name : no_game_name;
  for (std::size_t i = 0; i < events->size(); ++i) {
    const auto& event = (*events)[i];
    if (!killer_is(event.killer, own_name, own_game_name)) continue;
    const std::string_view name = event.name;
    if (is_turret_kill(name) && !game.handled_turret_events.contains(i)) {
      hit.condition = WinCondition::TowerDestroyed;
      hit.event_index = i;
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

nlohmann::json one_v_one_result_submitted(std::string_view match_id, bool series_complete, std::uint32_t wins,
                                          std::uint32_t losses) {
  return {{"matchId", match_id}, {"seriesComplete", series_complete}, {"seriesScore", {wins, losses}},
          {"success", true},     {"via1v1WinCondition", true},        {"win", true}};
}

void check_one_v_one_win(const WatcherEnv& env, const LocalPlayerSnapshot& snapshot, std::string_view own_name,
                         const LivePlayer* own_player, const LiveGameData& live) {
  CurrentGame& game = *env.game;
  // The page set or cleared the match since the accepted report.
  if (game.win_report_accepted && snapshot.marks_empty) game.win_report_accepted = false;
  const auto hit = detect_win_condition(snapshot, own_name, own_player, live, game);
  if (!hit) return;

  env.state->write([&](AppState& s) { s.win_condition_marks.push_back(hit->key); });
  // The report below goes on whether or not the pages heard of the hit.
  (void)env.shell.emit_text("lcu:1v1-win-detected", win_condition_hit_text(*hit));
  log::info(kWatcherTarget, "1v1 win condition detected: condition={} winner={} game_time={}",
            win_condition_name(hit->condition), printable_for_log(hit->winner), display_number(hit->game_time));
  if (!report_win_condition(env, *snapshot.one_v_one_match, *hit)) return;
  game.win_report_accepted = true;
  if (hit->event_index) game.handled_turret_events.insert(*hit->event_index);
}

bool report_win_condition(const WatcherEnv& env, const ActiveMatch& match, const WinConditionHit& hit) {
  const std::string url = win_condition_url(match.backend_url, match.match_id);
  const auto response = post_backend_json(env.backend, url, match.auth_token, win_condition_report_body(hit));
  if (!response) {
    log::error(kWatcherTarget, "1v1 win-condition request failed: {}", printable_for_log(response.error()));
    return false;
  }
  if (!is_success(response->status)) {
    log::warn(kWatcherTarget, "1v1 win-condition backend returned: {}", status_text(response->status));
    return false;
  }
  log::info(kWatcherTarget, "1v1 win-condition reported to backend: match={}", printable_for_log(match.match_id));
  announce_series(env, match);
  return true;
}

void note_session_game(const WatcherEnv& env, std::optional<std::uint64_t> game_id) {
  CurrentGame& game = *env.game;
  // The first game seen has nothing to forget. An unreadable session makes
  // the game unknown, so the clock tells whether a new one began.
  if (game_id && game.game_id && *game.game_id != *game_id) start_new_game(env);
  game.game_id = game_id;
}

void note_game_time(const WatcherEnv& env, double game_time) {
  if (std::isnan(game_time)) return;
  CurrentGame& game = *env.game;
  // A client that reconnects to the same game may report a lower clock;
  // the game id, when known, is what tells a new game.
  if (!game.game_id && game.last_game_time && game_time < *game.last_game_time) start_new_game(env);
  game.last_game_time = game_time;
}

}  // namespace fairwind
