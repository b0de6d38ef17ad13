// The global script interface that every page gets: the core interface with
// the shell's own command groups, then one script per plug-in group, each made
// from the group's own table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_group.hpp"

namespace fairwind {

// The core interface (`window.fairwind` with invoke() and the event
// functions) with one namespace per built-in group.
[[nodiscard]] std::string core_script(std::span<const CommandGroup* const> builtin_groups);
// A plug-in group's namespace on the core's global object.
[[nodiscard]] std::string plugin_script(const CommandGroup& group);
// The core script, then one per plug-in group in the order given.
[[nodiscard]] std::vector<std::string> global_api_scripts(std::span<const CommandGroup* const> builtin_groups,
                                                          std::span<const CommandGroup* const> plugin_groups);

// "set_size" -> "setSize".
[[nodiscard]] std::string page_function_name(std::string_view command);

}  // namespace fairwind
