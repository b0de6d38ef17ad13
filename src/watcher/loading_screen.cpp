#include "watcher/loading_screen.hpp"

#include "lcu/connector.hpp"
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

std::vector<OverlayPlayer> cached_players(const WatcherEnv& env) {
  return env.state->read([](const AppState& s) { return s.overlay_players; });
}

void resolve_session(const WatcherEnv& env, const std::vector<SessionPlayer>& players) {
  resolve_session_players(*env.state, players, env.lookup_origin, env.backend);
}

}  // namespace

void enter_in_progress(const WatcherEnv& env, const LcuConnector& connector) {
  clear_player_cache(*env.state);
  emit_overlay_state(env.shell, 0, "phase_in_progress", OverlayVisibility::Hidden);
  // Read before the overlay setting is: the game id matters with the overlay off too.
  const auto session = get_gameflow_session(connector);
  note_session_game(env, session ? session_game_id_from_json(*session) : std::nullopt);
  if (!overlay_enabled(env)) return;
  const auto players = session ? session_players_from_json(*session) : std::nullopt;
  if (!players) return;
  resolve_session(env, *players);
  const auto cached = cached_players(env);
  if (cached.empty()) return;
  log::info(kWatcherTarget, "InProgress: показываем оверлей с {} игроками из session (LCU)", cached.size());
  update_overlay_window(env.shell, cached, OverlayVisibility::Shown);
}

void poll_loading_screen(const WatcherEnv& env, const LcuConnector& connector,
                         const std::optional<LiveGameData>& given) {
  if (!overlay_enabled(env)) {
    emit_overlay_state(env.shell, 0, "overlay_disabled", OverlayVisibility::Hidden);
    update_overlay_window(env.shell, {}, OverlayVisibility::Hidden);
    return;
  }
  // The turn's live data is read, not copied: its event log grows all game.
  std::optional<LiveGameData> fetched;
  if (!given) fetched = get_live_game_data(connector);
  const std::optional<LiveGameData>& live = given ? given : fetched;

  if (!live) {
    auto list = cached_players(env);
    if (list.empty()) {
      if (const auto players = get_session_players(connector)) {
        resolve_session(env, *players);
        list = cached_players(env);
      }
    }
    emit_overlay_state(env.shell, list.size(), "live_client_not_ready", OverlayVisibility::Shown);
    update_overlay_window(env.shell, list, OverlayVisibility::Shown);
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
    emit_overlay_state(env.shell, 0, "game_started", OverlayVisibility::Hidden);
    update_overlay_window(env.shell, {}, OverlayVisibility::Hidden);
    return;
  }
  if (live->all_players.empty()) {
    update_overlay_window(env.shell, {}, OverlayVisibility::Shown);
    return;
  }
  log::info(kWatcherTarget, "poll_loading_screen: game_time={} (< {}), показываем {} игроков",
            display_number(game_time), display_number(kLoadingScreenThreshold), live->all_players.size());
  update_overlay_window(env.shell, build_overlay_players(entries, {}), OverlayVisibility::Shown);

  resolve_loading_screen_players(*env.state, live->all_players, env.lookup_origin, env.backend);
  const auto list = cached_players(env);
  std::vector<std::string> names;
  for (const auto& player : list) names.push_back(player.name);
  log::info(kWatcherTarget, "poll_loading_screen: после резолва players.len()={}, names={}", list.size(),
            debug_list(names));
  // Nothing cached means the look-up failed: the Riot IDs just shown stay
  // up rather than an empty overlay until the next turn's try.
  if (list.empty()) return;
  update_overlay_window(env.shell, list, OverlayVisibility::Shown);
}

}  // namespace fairwind
