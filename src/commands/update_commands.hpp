// The command with which the page asks whether a newer version is offered on
// a release channel and, when asked to, installs it at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/registry.hpp"

namespace fairwind {

inline constexpr std::string_view kUpdateCommandsTarget = "fairwind_desktop::commands::update_commands";
inline constexpr std::string_view kUpdateProgressEvent = "preloader:update-progress";

// The manifest address of a channel: exactly "test" is the test back end,
// anything else the production one.
std::string update_endpoint(const UpdateSource& source, std::string_view channel);

// `check_update_with_channel`. One install runs at a time: a second one while
// it runs fails (and is logged) like any other install failure.
std::vector<CommandSpec> update_commands(std::shared_ptr<const CommandEnv> env);

}  // namespace fairwind
