// A group of page commands as pages see it, declared once beside the group's
// handler: calls are "plugin:<name>|<command>", and every page finds one
// function per command on `window.fairwind.<page_name>` (the command in
// camelCase: "set_size" becomes setSize). The page's functions are made from
// this table (page_scripts.hpp), so a command added here is one a page can call.
#pragma once

#include <algorithm>
#include <span>
#include <string_view>

namespace fairwind {

struct PageCommand {
  std::string_view name;
  // Not empty: the command takes no arguments, and the page's function takes
  // an optional callback that receives these events while the call runs.
  std::string_view progress_event = {};
  // Not empty: the argument of this name is a list of bytes (whole numbers
  // from 0 to 255), which the shell may carry as bytes rather than as JSON
  // numbers; the command then finds it as a JSON binary value.
  std::string_view bytes_argument = {};
};

struct CommandGroup {
  std::string_view name;
  std::string_view page_name;
  std::span<const PageCommand> commands;

  [[nodiscard]] constexpr bool has(std::string_view command) const {
    return std::ranges::any_of(commands, [command](const PageCommand& c) { return c.name == command; });
  }
};

}  // namespace fairwind
