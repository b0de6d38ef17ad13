// The path group's operations on Linux paths: pure text work that touches no
// file, and the program's and the user's folders by name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtin_call.hpp"

namespace fairwind::paths {

// "/" separates components; "." and ".." are resolved as text, without
// looking at the file system (a ".." after a symbolic link is not followed).
[[nodiscard]] bool is_absolute(std::string_view path);
// "." for an empty result; a trailing "/" is kept.
[[nodiscard]] std::string normalize(std::string_view path);
// The parts joined with "/" and normalised; empty parts are skipped.
[[nodiscard]] std::string join(const std::vector<std::string>& parts);
// Absolute: the parts from the right until one is absolute, the working folder
// before them when none is; normalised, without a trailing "/".
[[nodiscard]] std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder);
// The path without its last component: "." when it has no folder part, "/"
// for the root.
[[nodiscard]] std::string dirname(std::string_view path);
// The last component, trailing "/" ignored; `suffix` is removed when the name
// ends with it and is longer.
[[nodiscard]] std::string basename(std::string_view path, std::string_view suffix = {});
// From the last "." of the last component: ".txt"; empty when there is none or
// the name only begins with it (".bashrc").
[[nodiscard]] std::string extname(std::string_view path);

// The folders that resolve_directory knows by name; an absent one is not known
// on this system.
struct Folders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> config;   // $XDG_CONFIG_HOME
  std::optional<std::filesystem::path> data;     // $XDG_DATA_HOME
  std::optional<std::filesystem::path> cache;    // $XDG_CACHE_HOME
  std::optional<std::filesystem::path> runtime;  // $XDG_RUNTIME_DIR
  std::optional<std::filesystem::path> temp;
  // The user's folders: "desktop", "document", "download", "audio", "picture",
  // "public", "template", "video".
  std::map<std::string, std::filesystem::path, std::less<>> user;
  std::string identifier;  // the program's own folders' name
};

// The folder's path by its name ("appData", "download", ...) or an error text.
[[nodiscard]] std::expected<std::string, std::string> directory(std::string_view name, const Folders& folders);

// Serves "plugin:path|<command>".
[[nodiscard]] Answer serve(const BuiltinCall& call, const Folders& folders, std::string_view working_folder);

// The group as pages call it.
inline constexpr PageCommand kPathCommands[] = {
    {"basename"}, {"dirname"},   {"extname"}, {"is_absolute"},
    {"join"},     {"normalize"}, {"resolve"}, {"resolve_directory"},
};
inline constexpr CommandGroup kPathGroup{"path", "path", kPathCommands};

}  // namespace fairwind::paths
