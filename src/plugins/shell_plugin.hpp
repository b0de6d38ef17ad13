// The shell plug-in: opening a web or mail address with the user's default
// program. Pages may not open local files or start programs through it.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/plugin_table.hpp"

namespace fairwind {

// The address to hand to the system when `address` may be opened (http and
// https addresses in their normal form, mailto addresses as given), else why not.
[[nodiscard]] std::expected<std::string, std::string> openable_address(std::string_view address);

// How many addresses one page may hand to the desktop a minute.
inline constexpr std::size_t kMaxOpeningsPerMinute = 10;

// The openings of each page in the last minute. Thread-safe.
class OpeningBudget {
 public:
  // Counts one opening of `page` at `now`; false when the page had its
  // openings of the minute already.
  [[nodiscard]] bool take(std::string_view page, std::chrono::steady_clock::time_point now);

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>, std::less<>> recent_;
};

// "open" (argument "path": the address) opens it through Shell::open_uri;
// "execute", "kill", "spawn" and "stdin_write" are always refused. Each page
// opens at most kMaxOpeningsPerMinute addresses a minute.
PluginHandler make_shell_plugin();

// The plug-in as pages call it.
inline constexpr PageCommand kShellPluginCommands[] = {
    {"execute"}, {"kill"}, {"open"}, {"spawn"}, {"stdin_write"},
};
inline constexpr CommandGroup kShellPluginGroup{"shell", "shell", kShellPluginCommands};

}  // namespace fairwind
