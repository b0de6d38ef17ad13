// Shows or hides the loading-screen overlay window for a list of players and
// tells the pages what it did ("overlay:players", "overlay:state"). Callable
// from any thread: the window operations are handed to the main thread in
// order and never awaited, so the watcher does not wait for the window.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "shell/shell.hpp"
#include "state/records.hpp"

namespace fairwind {

// The window updates are part of the watcher's work and log under its target,
// which the watcher's own records share.
inline constexpr std::string_view kWatcherTarget = "fairwind_desktop::lcu::watcher";

// What the overlay window and the pages are told: shown or hidden.
enum class OverlayVisibility { Hidden, Shown };

// One view per player, in list order. A lone player, or one player on each
// side, is drawn in the middle slot (index 2) instead of at its own index.
[[nodiscard]] nlohmann::json overlay_player_views(const std::vector<OverlayPlayer>& players);

// Sends "overlay:state" {"playersCount", "reason", "visible"}; a failed emit
// is dropped.
void emit_overlay_state(Shell& shell, std::size_t players_count, std::string_view reason, OverlayVisibility visibility);

// show: the window ignores the cursor, then is shown; hide: it is hidden.
// "overlay:players" goes out only while the window exists, "overlay:state"
// ("showing", "showing_empty" or "hidden") always.
void update_overlay_window(Shell& shell, const std::vector<OverlayPlayer>& players, OverlayVisibility visibility);

}  // namespace fairwind
