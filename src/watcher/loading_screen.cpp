#include "watcher/loading_screen.hpp"

#include "lcu/connector.hpp"
#include "lcu/riot_ids.hpp"
#include "log/log.hpp"
#include "overlay/overlay_window.hpp"
#include "overlay/resolver.hpp"
#include "text/quote.hpp"
#include "watcher/display_number.hpp"
#include "watcher/win_conditions.hpp"

namespace fairwind {

namespace {

bool overlay_enabled(const WatcherEnv& env) {
  return env.state->read([](const AppState& s) { return s.overlay_enabled; });
}

bool names_resolved(const WatcherEnv& env) {
  return env.state->read([](const AppState& s) { return s.overlay_players_resolved; });
}

std::vector<OverlayPlayer> cached_players(const WatcherEnv& env) {
  return env.state->read([](const AppState& s) { return s.overlay_players; });
}

// The list under Riot IDs, kept until the Discord names come.
void store_unresolved(const WatcherEnv& env, const std::vector<OverlayPlayer>& players) {
  env.state->write([&](AppState& s) {
    s.overlay_players = players;
    s.overlay_players_resolved = false;
  });
}

std::vector<OverlayEntry> entries_of(const std::vector<OverlayPlayer>& players) {
  std::vector<OverlayEntry> entries;
  entries.reserve(players.size());
  for (const auto& player : players) entries.push_back({player.riot_id, player.team});
  return entries;
}

// Starts the Discord look-up of these players unless their names are known
// already, one is on its way, or the pause after a failed one lasts. The
// names show when they come; until then the Riot IDs stay on screen.
void request_discord_names(const WatcherEnv& env, std::vector<OverlayEntry> entries) {
  if (entries.empty() || names_resolved(env)) return;
  Shell* shell = &env.shell;
  env.lookups->start([shell, state = env.state, entries = std::move(entries), backend = env.backend,
                      origin = env.lookup_origin]() -> std::optional<LookupRunner::Delivery> {
    auto looked_up = look_up_overlay_players(backend, origin, entries);
    if (!looked_up) return std::nullopt;
    return [shell, state, players = std::move(*looked_up)] {
      const bool enabled = state->write([&](AppState& s) {
        s.overlay_players = players;
        s.overlay_players_resolved = true;
        return s.overlay_enabled;
      });
      std::vector<std::string> names;
      for (const auto& player : players) names.push_back(player.name);
      log::info(kWatcherTarget, "Overlay: имена из Discord получены, players.len()={}, names={}", players.size(),
                debug_list(names));
      if (enabled) update_overlay_window(*shell, players, OverlayVisibility::Shown);
    };
  });
}

// The session's players by name, the nameless ones of current clients named
// by the Riot ID the client gives for their puuid; in the session's order.
std::vector<OverlayEntry> session_entries(const WatcherEnv& env, const LcuConnector& connector,
                                          const nlohmann::json& session) {
  const auto seats = session_seats_from_json(session);
  if (!seats) return {};
  std::vector<OverlayEntry> entries;
  for (auto& player : name_session_seats(connector, *env.riot_ids, *seats))
    entries.push_back({std::move(player.name), std::move(player.team)});
  return entries;
}

}  // namespace

void request_live_player_names(const WatcherEnv& env, const std::vector<LivePlayer>& players) {
  std::vector<OverlayEntry> entries;
  for (const auto& player : players) entries.push_back({player.summoner_name, player.team});
  request_discord_names(env, std::move(entries));
}

void enter_in_progress(const WatcherEnv& env, const LcuConnector& connector) {
  clear_player_cache(*env.state);
  // A new game: look-ups of the last one deliver nothing, names are asked afresh.
  env.lookups->cancel();
  env.riot_ids->names.clear();
  emit_overlay_state(env.shell, 0, "phase_in_progress", OverlayVisibility::Hidden);
  // Read before the overlay setting is: the game id matters with the overlay off too.
  const auto session = get_gameflow_session(connector);
  note_session_game(env, session ? session_game_id_from_json(*session) : std::nullopt);
  if (!overlay_enabled(env) || !session) return;
  if (const auto puuid = fetch_summoner_puuid(connector)) {
    if (const auto team = session_team_of(*session, *puuid))
      log::info(kWatcherTarget, "InProgress: локальный игрок в команде {}", *team);
  }
  auto entries = session_entries(env, connector, *session);
  if (entries.empty()) return;
  const auto players = build_overlay_players(entries, {});
  store_unresolved(env, players);
  log::info(kWatcherTarget, "InProgress: показываем оверлей с {} игроками из session (LCU)", players.size());
  update_overlay_window(env.shell, players, OverlayVisibility::Shown);
  request_discord_names(env, std::move(entries));
}

void poll_loading_screen(const WatcherEnv& env, const LcuConnector& connector,
                         const std::optional<LiveGameData>& live) {
  if (!overlay_enabled(env)) {
    emit_overlay_state(env.shell, 0, "overlay_disabled", OverlayVisibility::Hidden);
    update_overlay_window(env.shell, {}, OverlayVisibility::Hidden);
    return;
  }

  // Refused, or 404 through the whole loading screen: the game is not ready.
  if (!live) {
    auto list = cached_players(env);
    auto entries = entries_of(list);
    if (list.empty()) {
      if (const auto session = get_gameflow_session(connector)) {
        entries = session_entries(env, connector, *session);
        list = build_overlay_players(entries, {});
        if (!list.empty()) store_unresolved(env, list);
      }
    }
    emit_overlay_state(env.shell, list.size(), "live_client_not_ready", OverlayVisibility::Shown);
    update_overlay_window(env.shell, list, OverlayVisibility::Shown);
    request_discord_names(env, std::move(entries));
    return;
  }

  const double game_time = live->game_data.game_time;
  std::vector<std::string> summoners;
  std::vector<OverlayEntry> entries;
  for (const auto& player : live->all_players) {
    summoners.push_back(player.summoner_name);
    entries.push_back({player.summoner_name, player.team});
  }
  log::info(kWatcherTarget, "poll_loading_screen: game_time={}, all_players.len()={}, summoners={}",
            display_number(game_time), live->all_players.size(), debug_list(summoners));
  if (game_time >= kLoadingScreenThreshold) {
    env.lookups->cancel();
    emit_overlay_state(env.shell, 0, "game_started", OverlayVisibility::Hidden);
    update_overlay_window(env.shell, {}, OverlayVisibility::Hidden);
    return;
  }
  if (live->all_players.empty()) {
    update_overlay_window(env.shell, {}, OverlayVisibility::Shown);
    return;
  }
  if (names_resolved(env)) {
    update_overlay_window(env.shell, cached_players(env), OverlayVisibility::Shown);
    return;
  }
  log::info(kWatcherTarget, "poll_loading_screen: game_time={} (< {}), показываем {} игроков",
            display_number(game_time), display_number(kLoadingScreenThreshold), live->all_players.size());
  update_overlay_window(env.shell, build_overlay_players(entries, {}), OverlayVisibility::Shown);
  request_discord_names(env, std::move(entries));
}

}  // namespace fairwind
