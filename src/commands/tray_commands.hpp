// The three tray commands that pages invoke to show, hide or quit the
// program. They run at once, on the thread that delivered the call.
#pragma once

#include <vector>

#include "commands/registry.hpp"

namespace fairwind {

// `tray_show_main_window`, `tray_hide_main_window`, `tray_exit_app`.
std::vector<CommandSpec> tray_commands();

[[nodiscard]] Answer tray_show_main_window(Shell& shell);
[[nodiscard]] Answer tray_hide_main_window(Shell& shell);
[[nodiscard]] Answer tray_exit_app(Shell& shell);

}  // namespace fairwind
