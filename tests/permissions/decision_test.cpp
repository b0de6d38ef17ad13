/*
 * Checks access decisions made against the compiled-in table. decide makes each decision twice,
 * once with check_access over the table and once with an AccessIndex that first classifies the
 * caller and then decides, and the two results must match, refusal text included. The tests cover
 * a matrix of every key against a range of pages and windows, commands that have no key, named
 * cases, manifest permissions that grant nothing alone, the flag that brings the program's own
 * commands under the table, webview patterns, very long addresses, and a production table stripped
 * of plain-http grants.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "expected_lists.hpp"
#include "fairwind/settings.hpp"
#include "permissions/access.hpp"
#include "permissions/access_index.hpp"

namespace fairwind {
namespace {

// Built once on first use. Returning the same object lets decide recognise the program table by
// its address.
const AccessControl& table() {
  static const AccessControl access = build_access_control();
  return access;
}

const std::string kDomain = settings::production_domain;
constexpr std::string_view kOwnPage = "fairwind://localhost/index.html";

// Every decision is made twice: by the rule over the table and by the index
// that classifies the page first; both must agree, refusal text included.
AccessStatus decide(const AccessControl& access, std::string_view key, std::string_view window,
                    std::string_view webview, std::string_view url, bool local) {
  // The program table's index is built once. A table changed inside a test gets a fresh index on
  // every call, so the index always reflects that table's current grants.
  static const permissions::AccessIndex program_index(table());
  const auto own_index = &access == &table() ? nullptr : std::make_unique<permissions::AccessIndex>(access);
  const permissions::AccessIndex& index = own_index ? *own_index : program_index;
  auto status = check_access(access, key, window, webview, url, local);
  // classify reduces window, webview, URL and the local flag to a class, and decide maps the key
  // plus that class to an allow or the same refusal that check_access gives.
  const auto indexed = index.decide(key, index.classify(window, webview, url, local));
  EXPECT_EQ(indexed, status) << key << " " << window << " " << webview << " " << url.substr(0, 80);
  return status;
}

// Every denial, whatever its cause, must carry exactly this text.
std::string refusal(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// own means the program's own page, checked with local set to true; remote means a URL that
// matches a remote pattern; foreign means a URL that matches none.
enum class Origin { own, remote, foreign };

struct Page {
  std::string what;
  std::string url;
  Origin origin;
};

// Pages by where they come from; "remote" pages match one of the four remote
// patterns, "foreign" pages none.
std::vector<Page> pages() {
  return {
      {"own origin", std::string(kOwnPage), Origin::own},
      {"production host", "https://" + kDomain + "/tournaments?id=3#bracket", Origin::remote},
      {"host under the domain", "https://test." + kDomain + "/", Origin::remote},
      {"deeper host under the domain", "https://a.b." + kDomain + "/x", Origin::remote},
      {"domain on another port", "https://" + kDomain + ":8443/", Origin::foreign},
      {"host under the domain on another port", "https://test." + kDomain + ":8443/", Origin::foreign},
      {"domain over plain http", "http://" + kDomain + "/", Origin::foreign},
      {"http localhost", "http://localhost/", Origin::remote},
      {"http localhost with port, path and query", "http://localhost:3000/app?x=1#y", Origin::remote},
      {"http 127.0.0.1", "http://127.0.0.1:5173/", Origin::remote},
      {"https localhost", "https://localhost:3000/", Origin::foreign},
      {"foreign host", "https://evil.example/", Origin::foreign},
      {"foreign host ending in the domain", "https://evil" + kDomain + "/", Origin::foreign},
      {"no address", "", Origin::foreign},
  };
}

// The expected rule: grant only in the main, overlay and preloader windows, matched
// case-sensitively so "Main" is refused. The page must be the own origin, or a remote page when
// the key is not in kLocalOnlyKeys.
TEST(AccessRule, DecisionMatrix) {
  const std::vector<std::string> windows = {"main", "overlay", "preloader", "other", "Main"};
  std::size_t decisions = 0;
  for (const auto& [key, grants] : table().allowed) {
    for (const auto& page : pages()) {
      for (const auto& window : windows) {
        const bool granted_window = window == "main" || window == "overlay" || window == "preloader";
        const bool expected =
            granted_window &&
            (page.origin == Origin::own || (page.origin == Origin::remote && !test::kLocalOnlyKeys.contains(key)));
        // The window name doubles as the webview label here; a different label is tried in the
        // webview test.
        const auto status = decide(table(), key, window, window, page.url, page.origin == Origin::own);
        EXPECT_EQ(status.has_value(), expected) << key << " from " << page.what << " in " << window;
        if (!status) {
          EXPECT_EQ(status.error(), refusal(key));
        }
        ++decisions;
      }
    }
  }
  // decisions counts keys × pages × windows, so this holds only when the table has 141 keys. With
  // 14 pages and 5 windows that is 9870 decisions.
  EXPECT_EQ(decisions, 141u * pages().size() * windows.size());
}

TEST(AccessRule, CommandsWithoutAKeyAreRefusedEverywhere) {
  // These commands have no key in the table and must be refused even from the own origin in a
  // granted window.
  for (const auto& group : test::kUnkeyedCommands) {
    for (const auto& command : group.commands) {
      // The key is built the same way the table builds its keys: "plugin:" + group part + "|" +
      // command.
      const auto key = "plugin:" + group.group_part + "|" + command;
      for (const auto& page : pages()) {
        for (const auto& window : test::kGrantedWindows) {
          const auto status = decide(table(), key, window, window, page.url, page.origin == Origin::own);
          ASSERT_FALSE(status) << key << " from " << page.what << " in " << window;
          EXPECT_EQ(status.error(), refusal(key));
        }
      }
    }
  }
}

struct Invocation {
  std::string what;
  std::string key;
  std::string window;
  std::string url;
  bool local;
  bool allowed;
};

TEST(AccessRule, NamedInvocations) {
  const std::string production = "https://" + kDomain + "/";
  const Invocation cases[] = {
      {"version from the production host", "plugin:app|version", "main", production, false, true},
      {"version from the test back end", "plugin:app|version", "main", settings::test_backend_origin, false, true},
      {"version from localhost in the preloader", "plugin:app|version", "preloader", "http://localhost:1420/", false,
       true},
      {"notify from the production host", "plugin:notification|notify", "main", production, false, false},
      {"notify from the own origin", "plugin:notification|notify", "main", std::string(kOwnPage), true, true},
      {"listen in the overlay from a host under the domain", "plugin:event|listen", "overlay",
       "https://test." + kDomain + "/overlay", false, true},
      {"register a shortcut from the own origin", "plugin:global-shortcut|register", "main", std::string(kOwnPage),
       true, false},
      {"show the app from the own origin", "plugin:app|app_show", "main", std::string(kOwnPage), true, false},
      {"close a resource in another window", "plugin:resources|close", "settings", std::string(kOwnPage), true, false},
      {"name under its key", "plugin:app|name", "main", production, false, true},
      {"name under a key that keeps core:", "plugin:core:app|name", "main", std::string(kOwnPage), true, false},
      {"a window command under the manifest name", "core:window|is_fullscreen", "main", std::string(kOwnPage), true,
       true},  // no "plugin:" prefix: one of the program's own names, not governed
      {"menu command spelled with a dash", "plugin:menu|remove-at", "main", std::string(kOwnPage), true, false},
      {"store command spelled with a dash", "plugin:store|get-store", "main", std::string(kOwnPage), true, false},
      {"set_title from the production host", "plugin:window|set_title", "main", production, false, false},
      {"set_title from the own origin", "plugin:window|set_title", "overlay", std::string(kOwnPage), true, true},
      {"set_fullscreen from the production host", "plugin:window|set_fullscreen", "main", production, false, true},
      {"click-through from localhost", "plugin:window|set_ignore_cursor_events", "overlay", "http://localhost:3000/",
       false, false},
      {"start dragging from localhost", "plugin:window|start_dragging", "overlay", "http://localhost:3000/", false,
       true},
      {"shell open from the test back end", "plugin:shell|open", "main", "https://test." + kDomain + "/", false, false},
      {"updater install from the production host", "plugin:updater|install", "main", production, false, true},
      {"the program's own command from a foreign page", "get_lcu_status", "other", "https://evil.example/", false,
       true},
      {"empty name", "", "main", std::string(kOwnPage), true, true},
      {"only the prefix", "plugin:", "main", std::string(kOwnPage), true, false},
  };
  // Each row states its own expected outcome. Names without the "plugin:" prefix, such as
  // get_lcu_status or the empty name, are allowed even from a foreign page, while "plugin:" alone
  // is refused.
  for (const auto& c : cases) {
    const auto status = decide(table(), c.key, c.window, c.window, c.url, c.local);
    EXPECT_EQ(status.has_value(), c.allowed) << c.what;
    if (!status) {
      EXPECT_EQ(status.error(), refusal(c.key)) << c.what;
    }
  }
}

// The manifests list allow-register and allow-app-show, and window-state's default set includes
// allow-filename, yet all three keys are refused from the own page: only the allowed map grants
// anything.
TEST(AccessRule, ManifestPermissionsAloneGrantNothing) {
  EXPECT_TRUE(table().manifests.at("global-shortcut").permissions.contains("allow-register"));
  EXPECT_TRUE(table().manifests.at("global-shortcut").default_permission->permissions.empty());
  EXPECT_TRUE(table().manifests.at("core:app").permissions.contains("allow-app-show"));
  const auto& window_state = table().manifests.at("window-state").default_permission->permissions;
  EXPECT_NE(std::find(window_state.begin(), window_state.end(), "allow-filename"), window_state.end());
  for (const char* key : {"plugin:global-shortcut|register", "plugin:app|app_show", "plugin:window-state|filename"})
    EXPECT_FALSE(decide(table(), key, "main", "main", kOwnPage, true)) << key;
}

TEST(AccessRule, OwnCommandsAreGovernedOnlyWhenTheFlagSaysSo) {
  auto access = load_access_control(compiled_in_permission_data(), kDomain);
  ASSERT_TRUE(access);
  // With this flag set, an unprefixed command is looked up in the table too. get_lcu_status has no
  // key there, so it is refused, while keyed commands decide as before.
  access->app_commands_in_table = true;
  const auto status = decide(*access, "get_lcu_status", "main", "main", kOwnPage, true);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), refusal("get_lcu_status"));
  EXPECT_TRUE(decide(*access, "plugin:app|version", "main", "main", kOwnPage, true));
}

TEST(AccessRule, WebviewPatternsAdmitAPageInAnotherWindow) {
  auto access = load_access_control(compiled_in_permission_data(), kDomain);
  ASSERT_TRUE(access);
  auto& grants = access->allowed.at("plugin:app|version");
  // The pattern is added to a copy loaded from the data, so the shared program table stays
  // untouched.
  const auto view = permissions::GlobPattern::compile("main-*");
  ASSERT_TRUE(view);
  grants.front().webview_patterns.push_back(*view);  // a Local grant
  // A page in window "other" is admitted when its webview label matches main-*. side-view does not
  // match. A localhost page does not get the Local grant even with a matching label.
  EXPECT_TRUE(decide(*access, "plugin:app|version", "other", "main-view", kOwnPage, true));
  EXPECT_FALSE(decide(*access, "plugin:app|version", "other", "side-view", kOwnPage, true));
  EXPECT_FALSE(decide(*access, "plugin:app|version", "other", "main-view", "http://localhost/", false));
}

TEST(AccessRule, LongAddressesAreDecided) {
  // A path of 2^20 characters, used as both path and query, so the rule has to decide addresses of
  // more than 2 MiB.
  const std::string path(1 << 20, 'a');
  EXPECT_TRUE(decide(table(), "plugin:window|is_fullscreen", "main", "main",
                     "http://localhost:8080/" + path + "?" + path, false));
  // The domain text appears only after the path, so the host stays evil.example and the page is
  // foreign.
  EXPECT_FALSE(decide(table(), "plugin:window|is_fullscreen", "main", "main",
                      "https://evil.example/" + path + "." + kDomain, false));
}

}  // namespace
}  // namespace fairwind

namespace fairwind {
namespace {

// A production build grants nothing to pages on the loopback development
// origins; the platform's own pages keep their grants.
TEST(LoopbackGrants, AreDroppedFromAProductionTable) {
  // A table for the production domain, built from the shipped data. check_access is called
  // directly here, with no index comparison.
  AccessControl production = build_access_control_from(compiled_in_permission_data(), settings::production_domain);
  // After this call autostart|enable is refused from plain-http loopback pages, but it is still
  // granted to https pages on the domain and on a host under it.
  drop_plain_http_grants(production);
  const std::string key = "plugin:autostart|enable";
  for (const std::string url : {"http://localhost:5173/", "http://127.0.0.1:8080/app"})
    EXPECT_EQ(check_access(production, key, "main", "main", url, false), std::unexpected(refusal(key))) << url;
  EXPECT_TRUE(check_access(production, key, "main", "main", "https://" + kDomain + "/", false));
  EXPECT_TRUE(check_access(production, key, "main", "main", "https://app." + kDomain + "/", false));
}

}  // namespace
}  // namespace fairwind
