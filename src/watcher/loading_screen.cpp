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

// The overlay as the player switched it and the cache, read together.
std::pair<bool, std::vector<OverlayPlayer>> enabled_and_cache(const SharedState& state) {
  return state.read([](const AppState& s) { return std::pair(s.overlay_enabled, s.overlay_players); });
}

// The live players' names are known: the cache shows in their place. The
// overlay may have been switched off while the look-up ran.
void show_resolved_live_players(Shell& shell, const SharedState& state) {
  const auto [enabled, players] = enabled_and_cache(state);
  if (!enabled) return;
  std::vector<std::string> names;
  names.reserve(players.size());
  for (const auto& player : players) names.push_back(player.name);
  log::info(kWatcherTarget, "poll_loading_screen: после резолва players.len()={}, names={}", players.size(),
            debug_list(names));
  update_overlay_window(shell, players, OverlayVisibility::Shown);
}

// The session's players are in the cache under their Discord names.
void show_session_players(Shell& shell, const SharedState& state) {
  const auto [enabled, players] = enabled_and_cache(state);
  if (enabled && !players.empty()) update_overlay_window(shell, players, OverlayVisibility::Shown);
}

// The look-ups run off the watcher's thread, at most one at a time and not
// during the pause after a failed one: a back end that hangs must not hold
// up the game's live reports. Until the names come, the Riot IDs stay on
// screen. A look-up of a game that has started or ended stores nothing.
void resolve_session_players_aside(const WatcherEnv& env, std::vector<SessionPlayer> players) {
  if (players.empty()) return;
  Shell* shell = &env.shell;
  (void)env.lookups->start(
      [shell, state = env.state, players = std::move(players), backend = env.backend,
       origin = env.lookup_origin](const LookupRunner::Wanted& wanted) -> std::optional<LookupRunner::Delivery> {
        // The turn that started this one may have read the cache just before
        // the entry's look-up stored the game's players: they are not asked
        // for twice. Only one look-up runs at a time, so the flag is current.
        if (state->read([](const AppState& s) { return s.overlay_players_resolved; }))
          return LookupRunner::Delivery([] {});
        // Without names the cache holds the Riot IDs already on screen.
        if (!resolve_session_players(*state, players, origin, backend, wanted)) return std::nullopt;
        return [shell, state] { show_session_players(*shell, *state); };
      });
}

enum class WhenResolved { ShowThem, KeepThemCached };

void resolve_live_players_aside(const WatcherEnv& env, const std::vector<LivePlayer>& players, WhenResolved then) {
  if (players.empty() || names_resolved(env)) return;
  Shell* shell = &env.shell;
  (void)env.lookups->start([shell, state = env.state, players, backend = env.backend, origin = env.lookup_origin,
                            then](const LookupRunner::Wanted& wanted) -> std::optional<LookupRunner::Delivery> {
    if (!resolve_loading_screen_players(*state, players, origin, backend, wanted)) return std::nullopt;
    if (then == WhenResolved::KeepThemCached) return [] {};
    return [shell, state] { show_resolved_live_players(*shell, *state); };
  });
}

// The session's players by name, the nameless ones of current clients named
// by the Riot ID the client gives for their puuid; in the session's order.
std::vector<SessionPlayer> session_players(const WatcherEnv& env, const LcuConnector& connector,
                                           const nlohmann::json& session) {
  const auto seats = session_seats_from_json(session);
  if (!seats) return {};
  return name_session_seats(connector, *env.riot_ids, *seats);
}

}  // namespace

void request_live_player_names(const WatcherEnv& env, const std::vector<LivePlayer>& players) {
  resolve_live_players_aside(env, players, WhenResolved::KeepThemCached);
}

void enter_in_progress(const WatcherEnv& env, const LcuConnector& connector) {
  // A new game: look-ups of the last one store and show nothing from now on,
  // so the cache stays empty once cleared; names are asked afresh.
  env.lookups->cancel();
  clear_player_cache(*env.state);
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
  auto players = session_players(env, connector, *session);
  if (players.empty()) return;
  const auto shown = build_overlay_players(overlay_entries(players), {});
  log::info(kWatcherTarget, "InProgress: показываем оверлей с {} игроками из session (LCU)", shown.size());
  update_overlay_window(env.shell, shown, OverlayVisibility::Shown);
  resolve_session_players_aside(env, std::move(players));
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
    std::vector<SessionPlayer> players;
    if (list.empty()) {
      if (const auto session = get_gameflow_session(connector)) {
        players = session_players(env, connector, *session);
        list = build_overlay_players(overlay_entries(players), {});
      }
    }
    emit_overlay_state(env.shell, list.size(), "live_client_not_ready", OverlayVisibility::Shown);
    update_overlay_window(env.shell, list, OverlayVisibility::Shown);
    resolve_session_players_aside(env, std::move(players));
    return;
  }

  const double game_time = live->game_data.game_time;
  std::vector<std::string> summoners;
  summoners.reserve(live->all_players.size());
  for (const auto& player : live->all_players) summoners.push_back(player.summoner_name);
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
  log::info(kWatcherTarget, "poll_loading_screen: game_time={} (< {}), показываем {} игроков",
            display_number(game_time), display_number(kLoadingScreenThreshold), live->all_players.size());
  // Names known already show at once: the Riot IDs are not flashed over
  // them first on every turn.
  if (names_resolved(env)) {
    show_resolved_live_players(env.shell, *env.state);
    return;
  }
  update_overlay_window(env.shell, build_overlay_players(overlay_entries(live->all_players), {}),
                        OverlayVisibility::Shown);
  resolve_live_players_aside(env, live->all_players, WhenResolved::ShowThem);
}

}  // namespace fairwind
