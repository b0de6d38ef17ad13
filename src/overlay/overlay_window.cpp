#include "overlay/overlay_window.hpp"

#include <algorithm>

#include "log/log.hpp"
#include "shell/window_labels.hpp"

namespace fairwind {

namespace {

bool uses_middle_slot(const std::vector<OverlayPlayer>& players) {
  if (players.size() == 1) return true;
  if (players.size() != 2) return false;
  const auto on = [&](std::string_view team) {
    return std::ranges::any_of(players, [&](auto& p) { return p.team == team; });
  };
  return on("ORDER") && on("CHAOS");
}

}  // namespace

nlohmann::json overlay_player_views(const std::vector<OverlayPlayer>& players) {
  const bool middle = uses_middle_slot(players);
  auto views = nlohmann::json::array();
  for (const auto& player : players) {
    views.push_back({{"name", player.name}, {"team", player.team}, {"teamIndex", middle ? 2u : player.team_index}});
  }
  return views;
}

void emit_overlay_state(Shell& shell, std::size_t players_count, std::string_view reason,
                        OverlayVisibility visibility) {
  const bool visible = visibility == OverlayVisibility::Shown;
  // A page that missed it hears the next state a turn later.
  (void)shell.emit("overlay:state", {{"playersCount", players_count}, {"reason", reason}, {"visible", visible}});
}

void update_overlay_window(Shell& shell, const std::vector<OverlayPlayer>& players, OverlayVisibility visibility) {
  const bool show = visibility == OverlayVisibility::Shown;
  auto views = overlay_player_views(players);
  const bool exists = shell.has_window(kOverlayWindow);
  if (!exists) {
    if (show) log::warn(kWatcherTarget, "Overlay: окно overlay не найдено (ещё не создано?), show пропущен");
  } else if (show) {
    // Posted to the main thread and not awaited; a window that will not
    // change is tried again on the next turn's update.
    (void)shell.set_ignore_cursor_events(kOverlayWindow, true);
    (void)shell.show(kOverlayWindow);
    log::info(kWatcherTarget, "Overlay: show() выполнен, игроков {}", players.size());
  } else {
    (void)shell.hide(kOverlayWindow);
    log::info(kWatcherTarget, "Overlay: hide() выполнен");
  }
  // Dropped like the state: the next update carries the list again.
  if (exists) (void)shell.emit("overlay:players", {{"players", std::move(views)}, {"visible", show}});
  const std::string_view reason = !show ? "hidden" : players.empty() ? "showing_empty" : "showing";
  emit_overlay_state(shell, players.size(), reason, visibility);
}

}  // namespace fairwind
