// Reads the permission data text and builds the records from it.
//
// The text is line based; "#" begins a comment line. Directives:
//   pattern <name> <URL pattern>   a remote page pattern, named for grant lists
//   windows <glob>...              the window patterns of every grant
//   group <name>                   starts a command group ("core:<x>" or a plug-in)
//   commands <command>...          the group's commands (the line may repeat)
//   default <member>...            members of the group's default set, in order
//   access <command> <grant>...    a command that pages may invoke, with its
//                                  grant list: "L" for the application's own
//                                  origin, a pattern's name for a remote one
// The permissions are not written out: each command gives an "allow-" and a
// "deny-" permission of its own.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>

#include "permissions/access.hpp"

namespace fairwind {

namespace {

using permissions::GlobPattern;
using permissions::UrlPattern;

// Every occurrence of this text in a pattern is replaced by the production domain before the
// pattern compiles.
constexpr std::string_view kDomainPlaceholder = "${production_domain}";
// This token means a local grant in access lines, so it may not be used as a pattern name.
constexpr std::string_view kLocalGrant = "L";
constexpr std::string_view kCorePrefix = "core:";

// One "access" line. The line number is kept so that faults found after reading can still point at
// it.
struct RowSource {
  std::size_t line = 0;
  std::string command;
  std::vector<std::string> grants;
};

// Everything under one "group" line. Repeated "commands" and "default" lines add to the same
// lists.
struct GroupSource {
  std::size_t line = 0;
  std::vector<std::string> commands;
  std::vector<std::string> defaults;
  std::vector<RowSource> rows;
};

struct PatternSource {
  std::size_t line = 0;
  std::string text;
};

// `windows` is optional so that a missing or a second "windows" line can be told apart. The maps
// look up by `string_view` through `std::less<>`.
struct TableSource {
  std::map<std::string, PatternSource, std::less<>> patterns;
  std::optional<std::vector<std::string>> windows;
  std::size_t windows_line = 0;
  std::map<std::string, GroupSource, std::less<>> groups;
};

std::unexpected<std::string> error_at(std::size_t line, std::string_view why) {
  return std::unexpected(fmt::format("permission data, line {}: {}", line, why));
}

// Runs of spaces and tabs separate words, and leading or trailing ones give nothing: "  access  x
// L" gives ["access", "x", "L"], and a blank line gives an empty list.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    // With no separator after the last word, `find_first_of` gives npos, which the min turns into
    // the line's end.
    const auto end = std::min(line.find_first_of(" \t", at), line.size());
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// No "-" is allowed here, so turning "_" into "-" can never make two commands share an identifier.
bool is_command_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool is_plain_group_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// "core:" may appear once at the front; "core:" by itself leaves an empty name and fails.
bool is_group_name(std::string_view name) {
  if (name.starts_with(kCorePrefix)) name.remove_prefix(kCorePrefix.size());
  return is_plain_group_name(name);
}

// The core groups are invoked without their "core:" prefix.
std::string command_key(std::string_view group, std::string_view command) {
  if (group.starts_with(kCorePrefix)) group.remove_prefix(kCorePrefix.size());
  return fmt::format("plugin:{}|{}", group, command);
}

std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The search resumes after the inserted domain, so a domain that itself contains the placeholder
// is not expanded again.
std::string with_domain(std::string_view text, std::string_view domain) {
  std::string out(text);
  for (auto at = out.find(kDomainPlaceholder); at != std::string::npos;
       at = out.find(kDomainPlaceholder, at + domain.size()))
    out.replace(at, kDomainPlaceholder.size(), domain);
  return out;
}

// Checks syntax and structure only. Pattern names, command names and default members are resolved
// later, by `load_access_control`.
std::expected<TableSource, std::string> read_source(std::string_view data, std::string_view domain) {
  TableSource source;
  GroupSource* group = nullptr;
  std::size_t number = 0;
  // `<=` lets a last line without a newline be read. Text that ends in "\n" yields one more, empty
  // line, which is skipped.
  for (std::size_t at = 0; at <= data.size();) {
    const auto end = std::min(data.find('\n', at), data.size());
    std::string_view line = data.substr(at, end - at);
    at = end + 1;
    // Numbering counts blank and comment lines too, so that messages point at the real line of the
    // text.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto words = split_words(line);
    // Only a first word that begins with "#" makes a comment; a "#" later in the line is an
    // ordinary word.
    if (words.empty() || words.front().starts_with('#')) continue;

    const std::string& directive = words.front();
    const std::vector<std::string> args(words.begin() + 1, words.end());
    if (directive == "pattern") {
      if (args.size() != 2) return error_at(number, "\"pattern\" takes a name and a URL pattern");
      if (args[0] == kLocalGrant) return error_at(number, "\"L\" names the application's own origin");
      if (!source.patterns.emplace(args[0], PatternSource{number, with_domain(args[1], domain)}).second)
        return error_at(number, fmt::format("the pattern '{}' is defined twice", args[0]));
    } else if (directive == "windows") {
      if (args.empty()) return error_at(number, "\"windows\" takes at least one window pattern");
      if (source.windows) return error_at(number, "the window patterns are given twice");
      source.windows = args;
      source.windows_line = number;
    } else if (directive == "group") {
      if (args.size() != 1 || !is_group_name(args[0]))
        return error_at(number, "\"group\" takes one name: a plug-in's or \"core:\" and a core group's");
      const auto [it, fresh] = source.groups.try_emplace(args[0]);
      if (!fresh) return error_at(number, fmt::format("the group '{}' appears twice", args[0]));
      // Nodes of a std::map stay put when other groups are inserted later, so this pointer stays
      // valid while later lines add to the group.
      group = &it->second;
      group->line = number;
    } else if (directive == "commands" || directive == "default" || directive == "access") {
      if (!group) return error_at(number, fmt::format("\"{}\" before the first \"group\"", directive));
      if (args.empty()) return error_at(number, fmt::format("\"{}\" without values", directive));
      if (directive == "commands") {
        // Names are gathered here without checks; duplicates and bad names are caught when the
        // manifest is built.
        group->commands.insert(group->commands.end(), args.begin(), args.end());
      } else if (directive == "default") {
        group->defaults.insert(group->defaults.end(), args.begin(), args.end());
      } else {
        if (args.size() < 2) return error_at(number, "\"access\" takes a command and its grant list");
        group->rows.push_back({number, args[0], {args.begin() + 1, args.end()}});
      }
    } else {
      return error_at(number, fmt::format("unknown directive '{}'", directive));
    }
  }
  // The line number here is that of the last line read, since no single line is at fault.
  if (!source.windows) return error_at(number, "no \"windows\" line gives the window patterns");
  return source;
}

Permission make_permission(std::string identifier, const std::string& command, bool allow) {
  Permission permission;
  permission.identifier = std::move(identifier);
  (allow ? permission.commands.allow : permission.commands.deny).push_back(command);
  return permission;
}

}  // namespace

// Works in passes: it compiles every named pattern and the window globs, builds each group's
// manifest and rows, and only then checks the default sets, once every manifest exists.
std::expected<AccessControl, std::string> load_access_control(std::string_view data,
                                                              std::string_view production_domain) {
  const auto source = read_source(data, production_domain);
  if (!source) return std::unexpected(source.error());

  // Every pattern is compiled, even one no grant names, so a bad pattern fails the load all the
  // same.
  std::map<std::string, UrlPattern, std::less<>> patterns;
  for (const auto& [name, pattern] : source->patterns) {
    auto compiled = UrlPattern::compile(pattern.text);
    if (!compiled) return error_at(pattern.line, compiled.error());
    patterns.emplace(name, std::move(*compiled));
  }
  std::vector<GlobPattern> windows;
  for (const auto& text : *source->windows) {
    auto compiled = GlobPattern::compile(text);
    if (!compiled) return error_at(source->windows_line, compiled.error());
    windows.push_back(std::move(*compiled));
  }

  AccessControl access;
  for (const auto& [name, group] : source->groups) {
    PermissionManifest manifest;
    // Every manifest gets a default set, which is empty when the group has no "default" line.
    manifest.default_permission = PermissionSet{"default", "", group.defaults};
    std::set<std::string_view> commands;
    for (const auto& command : group.commands) {
      if (!is_command_name(command))
        return error_at(group.line, fmt::format("'{}' of '{}' is not a command name", command, name));
      // The set holds views into `group.commands`, which lives in `source` for the whole function.
      if (!commands.insert(command).second)
        return error_at(group.line, fmt::format("the command '{}' of '{}' is listed twice", command, name));
      // Command names hold no "-", so no two commands share a permission.
      for (const bool allow : {true, false}) {
        // For "read_file" this gives "allow-read-file" and "deny-read-file".
        auto identifier = (allow ? "allow-" : "deny-") + dashed(command);
        manifest.permissions.emplace(identifier, make_permission(identifier, command, allow));
      }
    }

    for (const auto& row : group.rows) {
      if (!commands.contains(row.command))
        return error_at(row.line, fmt::format("'{}' is not a command of '{}'", row.command, name));
      std::vector<CommandGrant> grants;
      grants.reserve(row.grants.size());
      for (const auto& token : row.grants) {
        CommandGrant grant;
        // For "L" the context stays default-constructed, which holds its first alternative, Local.
        if (token != kLocalGrant) {
          const auto pattern = patterns.find(token);
          if (pattern == patterns.end())
            return error_at(row.line, fmt::format("unknown grant '{}' (\"L\" or a pattern's name)", token));
          grant.context.value = ExecutionContext::Remote{pattern->second};
        }
        // Every grant gets the same window patterns and no web-view patterns, so only the window
        // label can make it apply.
        grant.window_patterns = windows;
        grants.push_back(std::move(grant));
      }
      const auto key = command_key(name, row.command);
      // Keys must be unique across groups: "core:fs" and "fs" both give "plugin:fs|…", so a second
      // access line for the same command fails.
      if (!access.allowed.emplace(key, std::move(grants)).second)
        return error_at(row.line, fmt::format("the key '{}' is given twice", key));
    }
    access.manifests.emplace(name, std::move(manifest));
  }

  // A default set names permissions of its own manifest, or the default set
  // of another manifest as "<group>:default".
  for (const auto& [name, manifest] : access.manifests) {
    for (const auto& member : manifest.default_permission->permissions) {
      if (manifest.permissions.contains(member)) continue;
      if (member.ends_with(":default")) {
        // "fs:default" leaves "fs".
        const auto other = std::string_view(member).substr(0, member.size() - std::string_view(":default").size());
        // A group may not name its own default set, and the group it names must exist.
        if (other != name && access.manifests.contains(other)) continue;
      }
      return error_at(source->groups.find(name)->second.line,
                      fmt::format("the default set of '{}' names '{}', which is no permission of it", name, member));
    }
  }
  return access;
}

}  // namespace fairwind
