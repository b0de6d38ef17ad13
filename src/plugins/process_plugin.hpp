// The process plug-in: a page ends the program or starts it anew.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "bridge/command_group.hpp"
#include "bridge/plugin_table.hpp"
#include "plugins/environment.hpp"

namespace fairwind {

struct ProcessPluginOptions {
  std::optional<std::filesystem::path> executable;  // absent: "restart" fails
  ProgramLauncher launch;
  // Runs before a restart starts the new program, so that what the program
  // keeps for its next run is on disk before that run begins.
  std::function<void(Shell&)> before_restart;
};

// "exit" (argument "code", a whole number, 0 when absent) answers and ends the
// program through Shell::exit; "restart" starts the program's file again with
// no arguments, answers, and ends this one with 0.
PluginHandler make_process_plugin(ProcessPluginOptions options);

// The plug-in as pages call it.
inline constexpr PageCommand kProcessCommands[] = {
    {"exit"},
    {"restart"},
};
inline constexpr CommandGroup kProcessGroup{"process", "process", kProcessCommands};

}  // namespace fairwind
