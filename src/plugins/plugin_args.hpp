// Arguments and error texts shared by the plug-in handlers. A plug-in call's
// name is its whole key ("plugin:store|get"), which every error text names.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/args.hpp"

namespace fairwind::plugin_args {

// An argument that may be absent or null.
template <typename T>
[[nodiscard]] std::expected<std::optional<T>, std::string> optional(std::string_view key, const nlohmann::json& payload,
                                                                    std::string_view name) {
  if (!payload.is_object()) return std::optional<T>{};
  const auto it = payload.find(name);
  if (it == payload.end() || it->is_null()) return std::optional<T>{};
  auto value = ArgReader<T>::read(*it);
  if (!value) return std::unexpected(argument_error(key, name, value.error()));
  return std::optional<T>(std::move(*value));
}

// "plugin:store|get" -> "store".
inline std::string_view group_of(std::string_view key) {
  const auto colon = key.find(':');
  const auto bar = key.find('|');
  if (colon == std::string_view::npos || bar == std::string_view::npos || bar < colon) return key;
  return key.substr(colon + 1, bar - colon - 1);
}

// The answer to a command name that the plug-in does not have.
inline std::string unknown_command(std::string_view key) {
  return "command " + std::string(key) + " is not a command of the " + std::string(group_of(key)) + " plug-in";
}

}  // namespace fairwind::plugin_args
