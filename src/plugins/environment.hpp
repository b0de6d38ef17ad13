// What the plug-ins' services take from the system: the user's folders, the
// program's own file and a way to start a program. Tests build their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "shell/shell.hpp"

namespace fairwind {

// Starts `program` with no arguments, without waiting for it.
using ProgramLauncher = std::function<Status(const std::filesystem::path& program)>;

struct PluginEnvironment {
  std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME: the desktop's (launch at login)
  // The program's own folders, the player's alone: its data (stores,
  // results) and its settings (window placements, the settings file).
  // Absent when there is none: nothing is kept there.
  std::optional<std::filesystem::path> data_folder;
  std::optional<std::filesystem::path> config_folder;
  std::optional<std::filesystem::path> executable;  // the file that starts this program
  std::string identifier;                           // the program's name among the desktop's entries
  ProgramLauncher launch;
};

// $XDG_DATA_HOME, else $HOME/.local/share; like the configuration folder,
// only absolute paths count.
std::optional<std::filesystem::path> data_home_from(const char* xdg_data_home, const char* home);

// The program's own folder of one kind ("data", "settings"): <base>/<identifier>
// in the environment's base folder (`xdg_value`, the variable's value) when
// that folder can be the player's alone (a private folder of theirs on a path
// nobody else can change), else in the home folder's default base
// (`home`/`fallback`), as the web engine's folders; made when missing. None
// when neither can be the player's: that is logged as an error, and what
// would be kept there is not.
std::optional<std::filesystem::path> private_program_folder(std::string_view kind, const char* xdg_value,
                                                            const char* home, const std::filesystem::path& fallback,
                                                            std::string_view identifier);

// The file of the running program, resolved once: after an update has
// replaced that file, a restart starts the new one.
std::optional<std::filesystem::path> running_executable();

// The file that starts this program again: the AppImage it runs from when the
// AppImage runtime names one (an absolute $APPIMAGE; the running file is then
// inside a mount that goes away with the process), else `running`.
std::optional<std::filesystem::path> program_file_from(const char* appimage,
                                                       std::optional<std::filesystem::path> running);

// Starts `program` in a session of its own with the environment of this one.
[[nodiscard]] Status launch_detached(const std::filesystem::path& program);

// The environment of this process, with the program's identifier.
PluginEnvironment system_plugin_environment();

}  // namespace fairwind
