// The autostart plug-in: launch at login through the desktop's autostart
// folder. Switching it on writes "<config home>/autostart/<identifier>.desktop",
// whose command starts this program's file with the plug-in's arguments
// (through /bin/sh when the file's path holds a "%", which desktops that
// start entries through GLib cannot take as a command's first word);
// switching it off removes the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/command_group.hpp"
#include "bridge/plugin_table.hpp"

namespace fairwind {

// One argument of an entry's command line, quoted for the Exec key: the
// argument within double quotes when it holds a reserved character ("\"",
// "`", "$" and "\\" escaped inside them), "%" doubled, and then the whole
// value escaped as an entry's string value ("\\" for a backslash). Fails for
// control characters, which the key cannot carry.
[[nodiscard]] std::expected<std::string, std::string> desktop_exec_argument(std::string_view argument,
                                                                            bool always_quote = false);

class AutostartEntry {
 public:
  // `config_home` or `executable` absent: every command fails with a text
  // that says which is missing.
  AutostartEntry(std::optional<std::filesystem::path> config_home, std::string identifier,
                 std::optional<std::filesystem::path> executable, std::vector<std::string> arguments);

  std::optional<std::filesystem::path> file() const;
  // The entry's text.
  [[nodiscard]] std::expected<std::string, std::string> content() const;

  [[nodiscard]] Status enable() const;
  [[nodiscard]] Status disable() const;
  // On when the entry exists and is neither hidden nor switched off by the
  // desktop's own start-up settings.
  [[nodiscard]] std::expected<bool, std::string> is_enabled() const;

 private:
  std::optional<std::filesystem::path> config_home_;
  std::string identifier_;
  std::optional<std::filesystem::path> executable_;
  std::vector<std::string> arguments_;
};

// "enable", "disable" (both answer null) and "is_enabled" (true or false).
PluginHandler make_autostart_plugin(AutostartEntry entry);

// The plug-in as pages call it.
inline constexpr PageCommand kAutostartCommands[] = {
    {"enable"},
    {"disable"},
    {"is_enabled"},
};
inline constexpr CommandGroup kAutostartGroup{"autostart", "autostart", kAutostartCommands};

}  // namespace fairwind
