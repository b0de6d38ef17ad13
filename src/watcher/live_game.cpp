/*
 * Builds each InProgress turn's outputs from one read of the live client data. poll_live_game
 * emits "lcu:live-game" to the pages. Unless the client reports an active-player error (a
 * spectator), it POSTs the same update plus team objectives to the active bracket match. It asks
 * for player names while the clock is under the loading-screen threshold, and with a known own
 * name it updates the local player's counters and runs the one-versus-one check.
 * count_team_objectives assigns each event-log objective to team 1 (ORDER) or team 2 (CHAOS).
 */
#include "watcher/live_game.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "backend/endpoints.hpp"
#include "json/writer.hpp"
#include "lcu/connector.hpp"
#include "lcu/live_events.hpp"
#include "log/log.hpp"
#include "overlay/resolver.hpp"
#include "results/match_result.hpp"
#include "text/ascii.hpp"
#include "text/unicode_case.hpp"
#include "watcher/display_number.hpp"
#include "watcher/loading_screen.hpp"

namespace fairwind {

namespace {

// Each dragon becomes an object {"type": ...}, kept in kill order.
nlohmann::json dragons_value(const std::vector<DragonKill>& dragons) {
  auto list = nlohmann::json::array();
  for (const auto& dragon : dragons) list.push_back({{"type", dragon.type}});
  return list;
}

// Returns the first player whose name matches ignoring ASCII case, or null when none does.
const LivePlayer* first_named(const std::vector<LivePlayer>& players, std::string_view name) {
  const auto it = std::ranges::find_if(
      players, [&](const LivePlayer& player) { return equals_ignoring_ascii_case(player.summoner_name, name); });
  return it == players.end() ? nullptr : &*it;
}

}  // namespace

std::optional<TeamObjectives> count_team_objectives(const std::optional<LiveEventLog>& events,
                                                    const std::vector<LivePlayer>& players) {
  // No log gives nothing, but a log without a readable event list gives all-zero objectives, which
  // is sent as an object rather than null.
  if (!events) return std::nullopt;
  TeamObjectives o;
  const std::vector<LiveEvent>* list = live_event_list(events);
  if (list == nullptr) return o;
  // Atakhan kills are only counted for the debug line below.
  std::size_t unreported = 0;
  for (const auto& event : *list) {
    const std::string_view name = event.name;
    if (name == "AtakhanKill") {
      ++unreported;
      continue;
    }
    const bool structure = is_turret_kill(name) || is_inhibitor_kill(name);
    // Minions, the Rift Herald and turrets take structures too: the fallen
    // structure's owner says who gained it, whoever the killer was.
    std::optional<int> team;
    // The gain goes to the other team: a structure owned by team 1 credits team 2, and one owned
    // by team 2 credits team 1.
    if (structure && event.structure) {
      if (const auto owner = structure_owner_team(*event.structure)) team = *owner == 1 ? 2 : 1;
    }
    if (!team) {
      const std::string_view killer = event.killer;
      // The killer is the first player killer_is accepts; an event with no such player, or one
      // whose team is neither ORDER nor CHAOS, is skipped entirely.
      const auto player = std::ranges::find_if(players, [&](const LivePlayer& p) { return killer_is(killer, p); });
      if (player == players.end()) continue;
      if (player->team == "ORDER") {
        team = 1;
      } else if (player->team == "CHAOS") {
        team = 2;
      } else {
        continue;
      }
    }
    const bool team1 = *team == 1;
    const auto credit = [team1](std::uint32_t& first, std::uint32_t& second) { ++(team1 ? first : second); };

    // Each event name feeds one counter; a DragonKill instead appends an entry with its type
    // lowered, or "dragon" when the event gives no type.
    if (name == "BaronKill") {
      credit(o.baron_team1, o.baron_team2);
    } else if (name == "HordeKill" || name == "VoidGrubKill") {
      credit(o.grubs_team1, o.grubs_team2);
    } else if (name == "DragonKill") {
      (team1 ? o.dragons_team1 : o.dragons_team2)
          .push_back({event.dragon_type ? unicode_lowered(*event.dragon_type) : "dragon"});
    } else if (name == "HeraldKill") {
      credit(o.herald_team1, o.herald_team2);
    } else if (is_turret_kill(name)) {
      credit(o.towers_team1, o.towers_team2);
    } else if (is_inhibitor_kill(name)) {
      credit(o.inhibitors_team1, o.inhibitors_team2);
    }
  }
  // The report has no member for them.
  if (unreported > 0) log::debug(kWatcherTarget, "objectives: {} AtakhanKill event(s) not reported", unreported);
  return o;
}

nlohmann::json team_objectives_to_value(const TeamObjectives& o) {
  return {{"baronTeam1", o.baron_team1},
          {"baronTeam2", o.baron_team2},
          {"dragonsTeam1", dragons_value(o.dragons_team1)},
          {"dragonsTeam2", dragons_value(o.dragons_team2)},
          {"grubsTeam1", o.grubs_team1},
          {"grubsTeam2", o.grubs_team2},
          {"heraldTeam1", o.herald_team1},
          {"heraldTeam2", o.herald_team2},
          {"inhibitorsTeam1", o.inhibitors_team1},
          {"inhibitorsTeam2", o.inhibitors_team2},
          {"towersTeam1", o.towers_team1},
          {"towersTeam2", o.towers_team2}};
}

// The statistics keep the order of all_players.
std::vector<PlayerStats> live_player_stats(const LiveGameData& live, const std::optional<std::string>& own_name) {
  std::vector<PlayerStats> players;
  players.reserve(live.all_players.size());
  for (const auto& entry : live.all_players) {
    PlayerStats stats;
    stats.summoner_name = entry.summoner_name;
    stats.champion_name = entry.champion_name;
    stats.team = entry.team;
    stats.kda = {entry.scores.kills, entry.scores.deaths, entry.scores.assists};
    stats.creep_score = entry.scores.creep_score;
    // Level and gold go to each entry whose name equals the own name, and only when the data has
    // an active player.
    if (own_name && live.active_player && equals_ignoring_ascii_case(entry.summoner_name, *own_name)) {
      stats.champion_level = live.active_player->level;
      stats.current_gold = live.active_player->current_gold;
    }
    players.push_back(std::move(stats));
  }
  return players;
}

nlohmann::json live_game_update(const LiveGameData& live, const std::optional<std::string>& own_name,
                                const std::vector<PlayerStats>& players) {
  auto values = nlohmann::json::array();
  for (const auto& player : players) values.push_back(player_stats_to_value(player));
  // activeSummoner is JSON null without an own name.
  return {{"activeSummoner", own_name ? nlohmann::json(*own_name) : nlohmann::json(nullptr)},
          {"gameMode", live.game_data.game_mode},
          {"gameTime", float_value(live.game_data.game_time)},
          {"players", std::move(values)}};
}

std::string live_data_report_body(const LiveGameData& live, const std::optional<std::string>& own_name,
                                  const std::vector<PlayerStats>& players,
                                  const std::optional<TeamObjectives>& objectives) {
  auto body = live_game_update(live, own_name, players);
  body["objectives"] = objectives ? team_objectives_to_value(*objectives) : nlohmann::json(nullptr);
  return json::to_text(body);
}

void report_live_data(const WatcherEnv& env, const LiveGameData& live, const std::optional<std::string>& own_name,
                      const std::vector<PlayerStats>& players, const std::optional<TeamObjectives>& objectives) {
  // Yields a copy of the active match, treating a restored one as absent. A restored match is one
  // with an empty token and none lent under its key.
  const auto match = env.state->read([](const AppState& s) {
    // A match read back at start has no token until the page sets it again.
    const bool restored = s.active_match && s.active_match->auth_token.empty() &&
                          !s.backend_tokens.contains(match_token_key(s.active_match->match_id));
    return restored ? std::nullopt : s.active_match;
  });
  if (!match) return;
  const std::string url = live_data_url(match->backend_url, match->match_id);
  const auto response = post_backend_json(env.backend, url, match->auth_token,
                                          live_data_report_body(live, own_name, players, objectives));
  // A response that arrives is not inspected, whatever its status; only a failure to send is
  // logged.
  if (!response) log::debug(kWatcherTarget, "live-data POST failed: {}", printable_for_log(response.error()));
}

std::pair<LocalPlayerSnapshot, const LivePlayer*> update_local_player(const WatcherEnv& env, const LiveGameData& live,
                                                                      std::string_view own_name) {
  // Game time is cut to a whole-second key; the snapshot's first member says whether a
  // win-condition mark already exists for that second.
  const std::uint64_t key = whole_second_key(live.game_data.game_time);
  // The read comes before the write below, so the snapshot holds the kills and creep score stored
  // on the previous turn.
  const auto snapshot = env.state->read([&](const AppState& s) {
    return LocalPlayerSnapshot{std::ranges::find(s.win_condition_marks, key) != s.win_condition_marks.end(),
                               s.active_1v1_match, s.live_kills, s.live_creep_score};
  });
  const LivePlayer* own = first_named(live.all_players, own_name);
  const std::uint32_t kills = own ? own->scores.kills : 0;
  // A player without a creep score counts 0, and so does a missing own player.
  const std::uint32_t creep_score = own ? own->scores.creep_score.value_or(0) : 0;
  env.state->write([&](AppState& s) {
    s.live_kills = kills;
    s.live_creep_score = creep_score;
  });
  return {snapshot, own};
}

void poll_live_game(const WatcherEnv& env, const LcuConnector& connector, std::optional<LiveGameData> live) {
  // Data is fetched only when the caller passed none; if that fetch fails too, the turn does
  // nothing.
  if (!live) live = get_live_game_data(connector);
  if (!live) return;
  const double game_time = live->game_data.game_time;
  log::debug(kWatcherTarget, "poll_live_game: game_time={}, all_players={}", display_number(game_time),
             live->all_players.size());
  note_game_time(env, game_time);

  std::optional<std::string> own_name;
  if (live->active_player) own_name = live->active_player->summoner_name;
  const auto players = live_player_stats(*live, own_name);
  // A missed update is followed by the next turn's.
  (void)env.shell.emit("lcu:live-game", live_game_update(*live, own_name, players));
  // A spectator plays no match: the back end hears nothing of the game.
  if (!live->active_player_error)
    report_live_data(env, *live, own_name, players, count_team_objectives(live->events, live->all_players));
  // Names are requested only before the loading-screen threshold; later turns leave the cache as
  // it is.
  if (game_time < kLoadingScreenThreshold) request_live_player_names(env, live->all_players);
  // Without an active player there is no own name, so no counters are written and no
  // one-versus-one check runs.
  if (!own_name) return;

  const auto [snapshot, own_player] = update_local_player(env, *live, *own_name);
  check_one_v_one_win(env, snapshot, *own_name, own_player, *live);
}

}  // namespace fairwind
