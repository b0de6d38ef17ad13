// The permission records: one manifest per command group describing the
// permissions it offers, and the table that says which pages may invoke which
// built-in command. Built once while the application context is created and
// only read afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "permissions/glob.hpp"
#include "permissions/url_pattern.hpp"

namespace fairwind {

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionScope {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

struct Permission {
  // "allow-" or "deny-" and the command name with "-" for "_".
  std::string identifier;
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::uint64_t> version;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers of the manifest's permissions, or "<group>:default" for the
  // default set of another manifest, in stored order.
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_permission;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Where the invoking page comes from: the application's own origin, or an
// address that matches the grant's URL pattern.
struct ExecutionContext {
  struct Local {};
  struct Remote {
    permissions::UrlPattern url_pattern;
  };
  std::variant<Local, Remote> value;

  bool is_local() const { return std::holds_alternative<Local>(value); }
  const Remote* remote() const { return std::get_if<Remote>(&value); }
};

struct CommandGrant {
  ExecutionContext context;
  std::vector<permissions::GlobPattern> window_patterns;
  std::vector<permissions::GlobPattern> webview_patterns;
  std::optional<std::uint64_t> scope_id;
};

// Command key ("plugin:" + group part + "|" + command) to its grants, in
// stored order.
using CommandAccessTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AccessControl {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  CommandAccessTable allowed;
  CommandAccessTable denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;
  // When true the application's own commands would need a key in `allowed`
  // too; they have none, so it stays false.
  bool app_commands_in_table = false;
};

}  // namespace fairwind
