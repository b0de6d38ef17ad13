/*
 * Tests load_access_control, which turns a line-based permission text into two parts: manifests,
 * one per group, each with allow- and deny- permissions and a default set; and an allowed map from
 * keys such as "plugin:app|name" to grant lists. The caller's domain replaces ${production_domain}
 * in patterns. Each fault comes back as an error beginning "permission data, line ", and
 * build_access_control_from ends the process with status 101 on one. The compiled-in data is also
 * checked to load.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "permissions/access.hpp"

namespace fairwind {
namespace {

using ::testing::HasSubstr;

// A small valid table: a comment, a named remote pattern R1, the window list, a blank line, a
// group core:app with its commands, default and access lines, and a group core whose default names
// core:app's default set.
constexpr std::string_view kSmallTable =
    "# a comment\n"
    "pattern R1 https://*.${production_domain}\n"
    "windows main overlay\n"
    "\n"
    "group core:app\n"
    "  commands name shell_version\n"
    "  default  allow-shell-version\n"
    "  access   name  L R1\n"
    "group core\n"
    "  default core:app:default\n";

TEST(PermissionData, BuildsRecordsFromTheText) {
  // The second argument is the domain substituted for ${production_domain}; the text itself names
  // no domain.
  const auto access = load_access_control(kSmallTable, "example-cup.gg");
  ASSERT_TRUE(access) << access.error();

  ASSERT_EQ(access->manifests.size(), 2u);
  const auto& app = access->manifests.at("core:app");
  std::vector<std::string> ids;
  for (const auto& [id, permission] : app.permissions) ids.push_back(id);
  // Each listed command yields an allow- and a deny- permission, with underscores turned to
  // dashes: shell_version gives allow-shell-version and deny-shell-version.
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-name", "allow-shell-version", "deny-name", "deny-shell-version"}));
  EXPECT_EQ(app.permissions.at("deny-shell-version").commands.deny, std::vector<std::string>{"shell_version"});
  // core's default set keeps the other group's set name as plain text.
  EXPECT_EQ(access->manifests.at("core").default_permission->permissions, std::vector<std::string>{"core:app:default"});

  // Only the access line creates a key. shell_version is listed under commands and named by the
  // default line, yet it gets no entry here.
  ASSERT_EQ(access->allowed.size(), 1u);
  // The key drops the group's "core:" part: group core:app with command name gives
  // plugin:app|name.
  const auto& grants = access->allowed.at("plugin:app|name");
  ASSERT_EQ(grants.size(), 2u);
  // The grant list "L R1" yields two grants in that order, a local one for L and a remote one for
  // R1.
  EXPECT_TRUE(grants[0].context.is_local());
  ASSERT_NE(grants[1].context.remote(), nullptr);
  // The domain comes from the caller, not from the text.
  EXPECT_EQ(grants[1].context.remote()->url_pattern.source(), "https://*.example-cup.gg");
  // The windows line supplies the window patterns of each grant, main then overlay.
  ASSERT_EQ(grants[1].window_patterns.size(), 2u);
  EXPECT_EQ(grants[1].window_patterns[1].source(), "overlay");
}

TEST(PermissionData, AcceptsWindowsLineEndings) {
  std::string text(kSmallTable);
  // This puts a \r before each \n. The search resumes at at + 2 to step past the inserted \r and
  // its \n; for "a\nb\n" the first insert gives "a\r\nb\n", and the next search from 3 finds the
  // \n at 4.
  for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  const auto access = load_access_control(text, "example-cup.gg");
  ASSERT_TRUE(access) << access.error();
  EXPECT_TRUE(access->allowed.contains("plugin:app|name"));
}

struct FaultCase {
  std::string text;
  std::string error;
};

TEST(PermissionData, ReportsFaultsWithTheirLine) {
  const std::string head = "windows main\ngroup core:app\ncommands name\n";
  const FaultCase cases[] = {
      {"windows main\nbogus x\n", "line 2: unknown directive 'bogus'"},
      {"group core:app\ncommands name\n", "no \"windows\" line"},
      {"windows main\nwindows overlay\n", "line 2: the window patterns are given twice"},
      {"windows\n", "line 1: \"windows\" takes at least one window pattern"},
      {"windows main\ncommands name\n", "line 2: \"commands\" before the first \"group\""},
      {head + "group core:app\n", "line 4: the group 'core:app' appears twice"},
      {"windows main\ngroup Core:App\n", "line 2: \"group\" takes one name"},
      {"windows main\ngroup core:\n", "line 2: \"group\" takes one name"},
      {"windows main\ngroup a b\n", "line 2: \"group\" takes one name"},
      {"windows main\npattern L http://localhost:*\n", "line 2: \"L\" names the application's own origin"},
      {"windows main\npattern R1 http://a\npattern R1 http://b\n", "line 3: the pattern 'R1' is defined twice"},
      {"windows main\npattern R1\n", "line 2: \"pattern\" takes a name and a URL pattern"},
      {"windows main\npattern R1 https://exa%mple\n", "line 2: URL pattern 'https://exa%mple'"},
      {"windows [main\n", "line 1: glob pattern '[main'"},
      {head + "commands name\n", "line 2: the command 'name' of 'core:app' is listed twice"},
      {"windows main\ngroup core:app\ncommands set-title\n", "line 2: 'set-title' of 'core:app' is not a command name"},
      {head + "default\n", "line 4: \"default\" without values"},
      {head + "access nope L\n", "line 4: 'nope' is not a command of 'core:app'"},
      {head + "access name L R9\n", "line 4: unknown grant 'R9'"},
      {head + "access name\n", "line 4: \"access\" takes a command and its grant list"},
      {head + "access name L\naccess name L\n", "line 5: the key 'plugin:app|name' is given twice"},
      {head + "access name L\ngroup app\ncommands name\naccess name L\n",
       "line 4: the key 'plugin:app|name' is given twice"},
      {head + "default allow-nope\n", "the default set of 'core:app' names 'allow-nope'"},
      {head + "default core:app:default\n", "the default set of 'core:app' names 'core:app:default'"},
      {head + "group core\ndefault core:nope:default\n", "the default set of 'core' names 'core:nope:default'"},
  };
  // Each fault is matched as a substring and also has to carry the common prefix, even faults
  // found only after the whole text is read, such as a missing windows line.
  for (const auto& c : cases) {
    const auto access = load_access_control(c.text, "example-cup.gg");
    ASSERT_FALSE(access) << c.text;
    EXPECT_THAT(access.error(), HasSubstr(c.error)) << c.text;
    EXPECT_THAT(access.error(), ::testing::StartsWith("permission data, line ")) << c.text;
  }
}

TEST(PermissionDataDeathTest, AFaultEndsTheProcessWithStatus101) {
  // The threadsafe style re-runs the test binary for the death test instead of forking the current
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(build_access_control_from("pattern R1 https://\nwindows main\n", "example-cup.gg"),
              ::testing::ExitedWithCode(101),
              "failed: the generated application context failed during creation: permission data, line 1: "
              "URL pattern 'https://': an empty host");
}

TEST(PermissionData, CompiledInDataLoads) {
  // The shipped data has to load with the test domain.
  EXPECT_TRUE(load_access_control(compiled_in_permission_data(), "example-cup.gg"));
  // A domain is substituted wherever the data names it.
  EXPECT_THAT(std::string(compiled_in_permission_data()), HasSubstr("${production_domain}"));
}

}  // namespace
}  // namespace fairwind
