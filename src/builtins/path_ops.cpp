/*
 * Pure text operations on slash-separated paths, plus the lookup of the program's and the user's
 * folders by name, for the path group's page calls. Most operations split a path with components
 * and rebuild it, so join, resolve and the resolve_directory command all end in normalize;
 * dirname, basename and extname work on the path after trimmed drops its trailing slashes.
 * directory turns a name into one of the Folders entries, the program's own folders being the
 * identifier appended to one of them. serve picks the operation by the call's command, reads its
 * arguments and hands back the result or an error as the Answer.
 */
#include "builtins/path_ops.hpp"

#include <algorithm>
#include <array>

namespace fairwind::paths {
namespace {

// Splits on every "/" and drops the empty pieces, so "//a//b/" gives {"a", "b"} and "" or "/" give
// none; the views point into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    // A missing "/" counts as one at the end, so the last piece is taken and start then passes the
    // size, which ends the loop.
    const auto end = std::min(path.find('/', start), path.size());
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The path without trailing "/" (the root stays "/").
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Folder names of the user's folders, as pages ask for them and as Folders
// keeps them.
constexpr std::array<std::string_view, 8> kUserFolders{"audio",   "desktop", "document", "download",
                                                       "picture", "public",  "template", "video"};

}  // namespace

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// Each ".." drops the component before it. At the front of a relative path it is kept ("a/../../b"
// gives "../b"), and at the root of an absolute one it is dropped ("/../x" gives "/x").
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (const auto part : components(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." is never popped by a later one, so "../.." stays as it is.
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(part);  // above the root there is nothing to leave
      continue;
    }
    kept.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Everything cancelled out ("a/.." or "./."), so the result is the current folder.
  if (out.empty()) out = ".";
  // "a/b//" gives "a/b/"; the root alone already ends with "/" and gets no second one.
  if (path.ends_with('/') && !out.ends_with('/')) out += '/';
  return out;
}

// A later absolute part does not restart the path: {"a", "/b"} gives "a//b", which normalizes to
// "a/b". With no non-empty part, normalize answers ".".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize(joined);
}

// Walks the parts from the right, putting each in front of what it has, and stops after the first
// absolute one: {"/x", "y", "/z", "w"} gives "/z/w".
std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder) {
  std::string out;
  bool absolute = false;
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    out = out.empty() ? *it : *it + "/" + out;
    absolute = is_absolute(*it);
  }
  if (!absolute) out = out.empty() ? std::string(working_folder) : std::string(working_folder) + "/" + out;
  out = normalize(out);
  // Drops the trailing "/" that normalize keeps; the root stays "/".
  return std::string(trimmed(out));
}

// "/a/b/" gives "/a", "a" gives "." and "/a" or "/" give "/".
std::string dirname(std::string_view path) {
  path = trimmed(path);
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  std::string_view folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return folder.empty() ? "/" : std::string(folder);
}

std::string basename(std::string_view path, std::string_view suffix) {
  path = trimmed(path);
  if (path == "/") return "";
  const auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The suffix goes only from a longer name: "a.txt" with ".txt" gives "a", but ".txt" stays
  // ".txt".
  if (!suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

std::string extname(std::string_view path) {
  const std::string name = basename(path);
  // Without this, the dot at index 1 would make ".." answer ".".
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  // "a.b.c" gives ".c" and "a." gives "."; a dot at the start alone gives "".
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

// An unknown name and a known folder absent on this system give different error texts; the unknown
// check comes first.
std::expected<std::string, std::string> directory(std::string_view name, const Folders& f) {
  using Path = std::optional<std::filesystem::path>;
  // appLog, for instance, becomes data/<identifier>/logs; an absent base leaves the program's
  // folder absent as well.
  const auto under = [&f](const Path& base, std::string_view sub = {}) -> Path {
    if (!base) return std::nullopt;
    auto path = *base / f.identifier;
    if (!sub.empty()) path /= sub;
    return path;
  };
  Path found;
  bool known = true;
  if (name == "home")
    found = f.home;
  else if (name == "config")
    found = f.config;
  else if (name == "data" || name == "localData")
    found = f.data;
  else if (name == "cache")
    found = f.cache;
  else if (name == "runtime")
    found = f.runtime;
  else if (name == "temp")
    found = f.temp;
  else if (name == "appConfig")
    found = under(f.config);
  else if (name == "appData" || name == "appLocalData")
    found = under(f.data);
  else if (name == "appCache")
    found = under(f.cache);
  else if (name == "appLog")
    found = under(f.data, "logs");
  else if (std::find(kUserFolders.begin(), kUserFolders.end(), name) != kUserFolders.end()) {
    // A user-folder name that the map lacks leaves found empty, which answers "not known on this
    // system".
    if (const auto it = f.user.find(name); it != f.user.end()) found = it->second;
  } else {
    known = false;
  }
  if (!known) return std::unexpected("there is no folder named \"" + std::string(name) + "\"");
  if (!found) return std::unexpected("the folder \"" + std::string(name) + "\" is not known on this system");
  return found->string();
}

// join and resolve read "paths", resolve_directory reads "directory" and an optional "path", and
// every other command reads "path" before its name is matched.
Answer serve(const BuiltinCall& call, const Folders& folders, std::string_view working_folder) {
  const auto command = call.command;
  if (command == "join" || command == "resolve") {
    auto parts = call.arg<std::vector<std::string>>("paths");
    if (!parts) return std::unexpected(parts.error());
    return command == "join" ? join(*parts) : resolve(*parts, working_folder);
  }
  if (command == "resolve_directory") {
    auto name = call.arg<std::string>("directory");
    if (!name) return std::unexpected(name.error());
    auto sub = call.optional_arg<std::string>("path");
    if (!sub) return std::unexpected(sub.error());
    if (*sub && is_absolute(**sub))
      return std::unexpected(argument_error(call.key, "path", "expected a path relative to the folder"));
    // A page learns a folder's own paths, never its parent's through "..".
    if (*sub) {
      // Normalized first, so "a/../../x" becomes "../x" and is refused, while "a/.." becomes "."
      // and is let through.
      const std::string inside = normalize(**sub);
      if (inside == ".." || inside.starts_with("../"))
        return std::unexpected(argument_error(call.key, "path", "expected a path inside the folder"));
    }
    auto folder = directory(*name, folders);
    if (!folder) return std::unexpected(argument_error(call.key, "directory", folder.error()));
    // With an empty sub-path the folder itself is answered; otherwise join normalizes the two
    // together.
    return *sub && !(*sub)->empty() ? join({*folder, **sub}) : *folder;
  }
  auto path = call.arg<std::string>("path");
  if (!path) return std::unexpected(path.error());
  if (command == "basename") {
    auto suffix = call.optional_arg<std::string>("ext");
    if (!suffix) return std::unexpected(suffix.error());
    return basename(*path, suffix->value_or(""));
  }
  if (command == "dirname") return dirname(*path);
  if (command == "extname") return extname(*path);
  if (command == "is_absolute") return is_absolute(*path);
  if (command == "normalize") return normalize(*path);
  return std::unexpected(call.not_available());
}

}  // namespace fairwind::paths
