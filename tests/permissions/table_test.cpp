#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "expected_lists.hpp"
#include "permissions/access.hpp"

namespace fairwind {
namespace {

const AccessControl& table() {
  static const AccessControl access = build_access_control();
  return access;
}

std::string dashed(std::string text) {
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// A grant list in the notation L, R1..R4.
std::string notation(const std::vector<CommandGrant>& grants) {
  const auto remotes = test::remote_pattern_texts();
  std::string out;
  for (const auto& grant : grants) {
    if (!out.empty()) out += ' ';
    if (grant.context.is_local()) {
      out += 'L';
      continue;
    }
    const auto& source = grant.context.remote()->url_pattern.source();
    const auto found = std::find(remotes.begin(), remotes.end(), source);
    out += found == remotes.end() ? "?" + source : "R" + std::to_string(found - remotes.begin() + 1);
  }
  return out;
}

std::string group_part(std::string_view key) {
  const auto bar = key.find('|');
  return std::string(key.substr(7, bar - 7));  // after "plugin:"
}

struct ManifestCount {
  const char* key;
  std::size_t permissions;
  std::size_t default_members;
};

TEST(PermissionTable, ManifestsInKeyOrderWithTheirCounts) {
  const ManifestCount expected[] = {
      {"autostart", 6, 3},      {"core", 0, 9},          {"core:app", 28, 7},      {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1},
      {"core:tray", 22, 11},    {"core:webview", 36, 4}, {"core:window", 152, 26}, {"global-shortcut", 10, 0},
      {"notification", 32, 16}, {"process", 4, 2},       {"shell", 10, 1},         {"store", 28, 14},
      {"updater", 8, 4},        {"window-state", 6, 3},
  };
  ASSERT_EQ(table().manifests.size(), 18u);
  std::size_t i = 0, permissions = 0, members = 0;
  for (const auto& [key, manifest] : table().manifests) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key, expected[i].key);
    EXPECT_EQ(manifest.permissions.size(), expected[i].permissions);
    ASSERT_TRUE(manifest.default_permission);
    EXPECT_EQ(manifest.default_permission->permissions.size(), expected[i].default_members);
    permissions += manifest.permissions.size();
    members += manifest.default_permission->permissions.size();
    ++i;
  }
  EXPECT_EQ(permissions, 422u);
  EXPECT_EQ(members, 140u);
}

TEST(PermissionTable, EveryPermissionFollowsTheAllowDenyRule) {
  std::size_t commands = 0;
  for (const auto& [name, manifest] : table().manifests) {
    SCOPED_TRACE(name);
    EXPECT_EQ(manifest.default_permission->identifier, "default");
    EXPECT_EQ(manifest.default_permission->description, "");
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema);
    bool seen_deny = false;
    for (const auto& [id, permission] : manifest.permissions) {
      SCOPED_TRACE(id);
      EXPECT_EQ(permission.identifier, id);
      EXPECT_FALSE(permission.description || permission.scope.allow || permission.scope.deny || permission.platforms ||
                   permission.version);
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-"));
      EXPECT_FALSE(allow && seen_deny) << "an allow- permission after a deny- one";
      seen_deny = seen_deny || !allow;
      const auto& named = allow ? permission.commands.allow : permission.commands.deny;
      const auto& other = allow ? permission.commands.deny : permission.commands.allow;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed(named.front()));
      // Its partner names the same command the other way round.
      const auto partner = manifest.permissions.find((allow ? "deny-" : "allow-") + dashed(named.front()));
      ASSERT_NE(partner, manifest.permissions.end());
      EXPECT_EQ((allow ? partner->second.commands.deny : partner->second.commands.allow), named);
      if (allow) ++commands;
    }
  }
  EXPECT_EQ(commands, 211u);
}

TEST(PermissionTable, CoreDefaultSetNamesTheNineCoreGroups) {
  EXPECT_EQ(table().manifests.at("core").default_permission->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

struct ManifestEnds {
  const char* manifest;
  const char* first_permission;
  const char* last_permission;
  const char* first_default;
  const char* last_default;
};

TEST(PermissionTable, PermissionMapsAndDefaultSetsKeepTheirOwnOrders) {
  const ManifestEnds cases[] = {
      {"core:app", "allow-app-hide", "deny-version", "allow-version", "allow-remove-listener"},
      {"core:event", "allow-emit", "deny-unlisten", "allow-listen", "allow-emit-to"},
      {"core:menu", "allow-append", "deny-text", "allow-new", "allow-set-icon"},
      {"core:path", "allow-basename", "deny-resolve-directory", "allow-resolve-directory", "allow-is-absolute"},
      {"core:tray", "allow-get-by-id", "deny-set-visible", "allow-new", "allow-set-show-menu-on-left-click"},
      {"core:webview", "allow-clear-all-browsing-data", "deny-webview-size", "allow-get-all-webviews",
       "allow-internal-toggle-devtools"},
      {"core:window", "allow-available-monitors", "deny-unminimize", "allow-get-all-windows",
       "allow-internal-toggle-maximize"},
      {"notification", "allow-batch", "deny-show", "allow-is-permission-granted", "allow-permission-state"},
      {"store", "allow-clear", "deny-values", "allow-load", "allow-save"},
      {"window-state", "allow-filename", "deny-save-window-state", "allow-filename", "allow-save-window-state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    const auto& manifest = table().manifests.at(c.manifest);
    EXPECT_EQ(manifest.permissions.begin()->first, c.first_permission);
    EXPECT_EQ(manifest.permissions.rbegin()->first, c.last_permission);
    const auto& members = manifest.default_permission->permissions;
    EXPECT_EQ(members.front(), c.first_default);
    EXPECT_EQ(members.back(), c.last_default);
    for (const auto& member : members) EXPECT_TRUE(member.starts_with("allow-")) << member;
  }
}

TEST(PermissionTable, FrameworkVersionCommandSortsBeforeVersion) {
  const auto& permissions = table().manifests.at("core:app").permissions;
  std::vector<std::string> allows;
  for (const auto& [id, permission] : permissions)
    if (id.starts_with("allow-")) allows.push_back(id);
  const auto at = std::find(allows.begin(), allows.end(), "allow-shell-version");
  ASSERT_NE(at, allows.end());
  EXPECT_EQ(*(at - 1), "allow-set-dock-visibility");
  EXPECT_EQ(*(at + 1), "allow-version");
  EXPECT_EQ(table().manifests.at("core:app").default_permission->permissions[2], "allow-shell-version");
  EXPECT_TRUE(table().allowed.contains("plugin:app|shell_version"));
}

TEST(PermissionTable, KeysPerGroupPart) {
  const std::map<std::string, std::size_t> expected = {
      {"app", 7},     {"autostart", 3}, {"event", 4},     {"image", 5},        {"menu", 22},  {"notification", 16},
      {"path", 8},    {"process", 2},   {"resources", 1}, {"shell", 1},        {"store", 14}, {"tray", 11},
      {"updater", 4}, {"webview", 4},   {"window", 37},   {"window-state", 2},
  };
  std::map<std::string, std::size_t> counted;
  for (const auto& [key, grants] : table().allowed) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    EXPECT_EQ(key.find("core:"), std::string::npos) << key;
    ++counted[group_part(key)];
  }
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(table().allowed.size(), 141u);
  EXPECT_EQ(table().allowed.begin()->first, "plugin:app|bundle_type");
  EXPECT_EQ(table().allowed.rbegin()->first, "plugin:window|toggle_maximize");
  // "-" sorts before "|": the window-state rows come before the window rows.
  const auto window_state = table().allowed.find("plugin:window-state|save_window_state");
  ASSERT_NE(window_state, table().allowed.end());
  EXPECT_EQ(std::next(window_state)->first, "plugin:window|available_monitors");
}

TEST(PermissionTable, EveryKeyHasAnAllowPermissionInItsManifest) {
  for (const auto& [key, grants] : table().allowed) {
    const auto part = group_part(key);
    const auto core = table().manifests.find("core:" + part);
    const auto& manifest = core != table().manifests.end() ? core->second : table().manifests.at(part);
    const auto command = key.substr(key.find('|') + 1);
    const auto allow = manifest.permissions.find("allow-" + dashed(command));
    ASSERT_NE(allow, manifest.permissions.end()) << key;
    EXPECT_EQ(allow->second.commands.allow, std::vector<std::string>{command}) << key;
  }
}

TEST(PermissionTable, CommandsWithoutAKeyStillHaveTheirPermissions) {
  std::size_t unkeyed = 0;
  for (const auto& group : test::kUnkeyedCommands) {
    const auto& manifest = table().manifests.at(group.manifest);
    for (const auto& command : group.commands) {
      EXPECT_TRUE(manifest.permissions.contains("allow-" + dashed(command))) << group.manifest << " " << command;
      EXPECT_FALSE(table().allowed.contains("plugin:" + group.group_part + "|" + command)) << command;
      ++unkeyed;
    }
  }
  // With the 141 keyed commands they are all 211 commands of the manifests.
  EXPECT_EQ(unkeyed, 70u);
}

TEST(PermissionTable, GrantListShapes) {
  const std::map<std::string, std::size_t> expected = {
      {"L", 19},
      {"L R1 R2 R3 R4", 7},
      {"L L R1 R2 R3 R4", 85},
      {"L L R1 R2 R3 R4 L R1 R2 R3 R4", 4},
      {"L L L R1 R2 R3 R4 L R1 R2 R3 R4", 25},
      {"L L L R1 R2 R3 R4 L R1 R2 R3 R4 L R1 R2 R3 R4", 1},
  };
  std::map<std::string, std::size_t> counted;
  for (const auto& [key, grants] : table().allowed) {
    const auto shape = notation(grants);
    ++counted[shape];
    EXPECT_EQ(shape == "L", test::kLocalOnlyKeys.contains(key)) << key;
  }
  EXPECT_EQ(counted, expected);
}

TEST(PermissionTable, GrantTotals) {
  std::size_t grants = 0, local = 0, window_patterns = 0;
  std::map<std::string, std::size_t> remote;
  for (const auto& [key, list] : table().allowed) {
    for (const auto& grant : list) {
      ++grants;
      if (grant.context.is_local())
        ++local;
      else
        ++remote[grant.context.remote()->url_pattern.source()];
      std::vector<std::string> windows;
      for (const auto& pattern : grant.window_patterns) windows.push_back(pattern.source());
      EXPECT_EQ(windows, test::kGrantedWindows) << key;
      EXPECT_TRUE(grant.webview_patterns.empty()) << key;
      EXPECT_FALSE(grant.scope_id) << key;
      window_patterns += grant.window_patterns.size();
    }
  }
  EXPECT_EQ(grants, 925u);
  EXPECT_EQ(local, 313u);
  EXPECT_EQ(grants - local, 612u);
  EXPECT_EQ(window_patterns, 2775u);
  std::map<std::string, std::size_t> expected_remote;
  for (const auto& text : test::remote_pattern_texts()) expected_remote[text] = 153;
  EXPECT_EQ(remote, expected_remote);
}

TEST(PermissionTable, RowsNamedInTheEdgeCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"plugin:window|is_fullscreen", "L L L R1 R2 R3 R4 L R1 R2 R3 R4 L R1 R2 R3 R4"},
      {"plugin:window|set_fullscreen", "L R1 R2 R3 R4"},
      {"plugin:window|title", "L L L R1 R2 R3 R4 L R1 R2 R3 R4"},
      {"plugin:window|set_title", "L"},
      {"plugin:event|emit", "L L R1 R2 R3 R4 L R1 R2 R3 R4"},
      {"plugin:process|restart", "L L R1 R2 R3 R4"},
      {"plugin:process|exit", "L R1 R2 R3 R4"},
      {"plugin:menu|remove_at", "L L R1 R2 R3 R4"},
      {"plugin:store|get_store", "L L R1 R2 R3 R4"},
      {"plugin:path|is_absolute", "L L R1 R2 R3 R4"},
  };
  for (const auto& [key, shape] : cases) {
    const auto row = table().allowed.find(key);
    ASSERT_NE(row, table().allowed.end()) << key;
    EXPECT_EQ(notation(row->second), shape) << key;
  }
}

TEST(PermissionTable, KeysSpelledOtherwiseFindNoRow) {
  for (const char* key : {"core:window|is_fullscreen", "plugin:core:window|is_fullscreen", "plugin:core:app|name",
                          "plugin:window|is-fullscreen", "plugin:menu|remove-at", "plugin:store|get-store",
                          "plugin:path|is-absolute", "plugin:webview|webview-position", "plugin:app|Name"})
    EXPECT_FALSE(table().allowed.contains(key)) << key;
}

TEST(PermissionTable, NothingDeniedNoScopes) {
  EXPECT_TRUE(table().denied.empty());
  EXPECT_TRUE(table().command_scopes.empty());
  EXPECT_TRUE(table().global_scopes.empty());
  EXPECT_FALSE(table().app_commands_in_table);
}

}  // namespace
}  // namespace fairwind
