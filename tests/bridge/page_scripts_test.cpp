/*
 * Checks the generators of the page's JavaScript: how command names become function names, what
 * one group's plugin script holds, and how the core script lists groups. Each expectation searches
 * the generated text for an exact snippet, so any change of spacing or quoting in the generators
 * has to be matched here.
 */
#include "bridge/page_scripts.hpp"

#include <gtest/gtest.h>

namespace fairwind {
namespace {

TEST(PageScripts, CommandsBecomeCamelCaseFunctions) {
  const struct {
    std::string_view command, function;
  } cases[] = {
      {"set_size", "setSize"},
      {"download_and_install", "downloadAndInstall"},
      {"is_enabled", "isEnabled"},
      {"show", "show"},
      {"set_as_help_menu_for_nsapp", "setAsHelpMenuForNsapp"},
      // Only a lower-case letter after "_" joins it, as in the page's own rule.
      {"trailing_", "trailing_"},
      {"x_1", "x_1"},
  };
  // The command is streamed after a failed comparison so the output names the failing case.
  for (const auto& c : cases) EXPECT_EQ(page_function_name(c.command), c.function) << c.command;
}

TEST(PageScripts, APluginNamespaceCallsTheGroupsCommands) {
  constexpr PageCommand commands[] = {{"get_store"}, {"fetch", "demo:progress"}};
  const CommandGroup group{"demo-group", "demoGroup", commands};
  const std::string script = plugin_script(group);
  EXPECT_NE(script.find(R"(if (!f || f.demoGroup) return;)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(f.invoke("plugin:demo-group|" + cmd)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(getStore: call("get_store"),)"), std::string::npos) << script;
  EXPECT_NE(script.find(R"(fetch: withProgress("fetch", "demo:progress"),)"), std::string::npos) << script;

  constexpr PageCommand plain[] = {{"get"}};
  // A group whose commands carry no progress event gets no withProgress helper in its script.
  EXPECT_EQ(plugin_script(CommandGroup{"p", "p", plain}).find("withProgress"), std::string::npos);
}

TEST(PageScripts, TheCoreListsTheBuiltInGroupsInOrder) {
  constexpr PageCommand a[] = {{"one"}, {"two"}};
  constexpr PageCommand b[] = {{"three"}};
  const CommandGroup first{"first", "first", a};
  const CommandGroup second{"second", "second", b};
  // The groups are passed second-first, so the core script is shown to keep the given order
  // instead of sorting by name.
  const CommandGroup* groups[] = {&second, &first};
  const std::string script = core_script(groups);
  const auto at_second = script.find(R"(second: group("second", ["three"]),)");
  const auto at_first = script.find(R"(first: group("first", ["one", "two"]),)");
  ASSERT_NE(at_second, std::string::npos) << script;
  ASSERT_NE(at_first, std::string::npos) << script;
  EXPECT_LT(at_second, at_first);
  // With these two groups and an empty second argument, global_api_scripts yields a single script.
  EXPECT_EQ(global_api_scripts(groups, {}).size(), 1u);
}

}  // namespace
}  // namespace fairwind
