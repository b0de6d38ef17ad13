// The shell plug-in: opening a web or mail address with the user's default
// program. Pages may not open local files or start programs through it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "bridge/command_group.hpp"
#include "bridge/plugin_host.hpp"
#include "bridge/plugin_table.hpp"

namespace fairwind {

// The address to hand to the system when `address` may be opened (http and
// https addresses in their normal form, mailto addresses as given), else why not.
[[nodiscard]] std::expected<std::string, std::string> openable_address(std::string_view address);

// "open" (argument "path": the address) opens it through Shell::open_uri;
// "execute", "kill", "spawn" and "stdin_write" are always refused. Each
// opening is taken from the page's `openings` (the plug-in host's, which the
// windows' links to the browser draw on too).
PluginHandler make_shell_plugin(std::shared_ptr<OpeningBudget> openings);

// The plug-in as pages call it.
inline constexpr PageCommand kShellPluginCommands[] = {
    {"execute"}, {"kill"}, {"open"}, {"spawn"}, {"stdin_write"},
};
inline constexpr CommandGroup kShellPluginGroup{"shell", "shell", kShellPluginCommands};

}  // namespace fairwind
