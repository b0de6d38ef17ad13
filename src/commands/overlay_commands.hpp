// The commands with which the page switches the loading-screen overlay on or
// off, keeps a pair of offsets for itself, reads these back, and makes the
// overlay window clickable or click-through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"

namespace fairwind {

inline constexpr std::string_view kOverlayCommandsTarget = "fairwind_desktop::commands::overlay_commands";

struct OverlaySettings {
  bool enabled = true;
  std::int32_t offset_x = 0;
  std::int32_t offset_y = 0;

  bool operator==(const OverlaySettings&) const = default;
};

// {"enabled":..,"offsetX":..,"offsetY":..}
std::string serialize_overlay_settings(const OverlaySettings& settings);

// The window work of `set_overlay_clickable`. On the main thread, where the
// shell reports each operation's real outcome: a clickable overlay is shown
// first; click-through leaves it as visible as it was.
Status make_overlay_clickable(Shell& shell, bool clickable);

// `set_overlay_enabled`, `set_overlay_offsets`, `get_overlay_settings`,
// `set_overlay_clickable`.
std::vector<CommandSpec> overlay_commands();

}  // namespace fairwind
