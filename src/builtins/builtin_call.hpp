// One call of a built-in command group, as its handler sees it once the access
// rule has allowed it: who called, the command and its arguments.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/caller.hpp"
#include "bridge/command_group.hpp"
#include "shell/shell.hpp"

namespace fairwind {

struct BuiltinCall {
  const PageCaller& caller;
  std::string_view key;      // "plugin:window|set_size": argument errors name it
  std::string_view command;  // "set_size"
  const nlohmann::json& args;

  template <typename T>
  [[nodiscard]] std::expected<T, std::string> arg(std::string_view name) const {
    return take_arg<T>(key, args, name);
  }

  // An argument that may be absent or null.
  template <typename T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional_arg(std::string_view name) const {
    if (!args.is_object() || !args.contains(name)) return std::optional<T>{};
    return take_arg<std::optional<T>>(key, args, name);
  }

  [[nodiscard]] std::string not_available() const { return "command " + std::string(key) + " is not available"; }
  // The text of a call that could not be done, and why.
  [[nodiscard]] std::string failed(std::string_view why) const {
    return "command " + std::string(key) + " failed: " + std::string(why);
  }
};

}  // namespace fairwind
