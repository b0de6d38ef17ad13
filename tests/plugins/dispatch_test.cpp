/*
 * Tests how a page's command reaches a plug-in through the headless shell. The access rule lets
 * commands through by window and page address. The shell's table answers each call exactly once
 * whatever the handler does. The installed plug-ins name the unknown commands of their own groups.
 */
#include "plugin_fixture.hpp"

namespace fairwind::plugin_test {
namespace {

// The text the access rule answers with when it refuses a command.
std::string acl(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

using DispatchTest = PluginShellTest;

TEST_F(DispatchTest, AllowedCallsReachTheirPluginAndRefusedOnesDoNot) {
  // Each case is a window, a page address, a command, its arguments and the expected answer. The
  // checks after the loop show that refused calls had no effect.
  const struct {
    std::string window;
    std::string url;
    std::string name;
    json args;
    Answer answer;
  } cases[] = {
      {"main", kOwnPage, "plugin:notification|is_permission_granted", json::object(), json(true)},
      {"main", kRemotePage, "plugin:notification|is_permission_granted", json::object(),
       error(acl("plugin:notification|is_permission_granted"))},
      {"main", kOwnPage, "plugin:shell|open", {{"path", "https://example.com/a"}}, json(nullptr)},
      {"main", kRemotePage, "plugin:shell|open", {{"path", "https://example.com/a"}}, error(acl("plugin:shell|open"))},
      {"main", kOwnPage, "plugin:shell|execute", json::object(), error(acl("plugin:shell|execute"))},
      {"main", kRemotePage, "plugin:autostart|is_enabled", json::object(), json(false)},
      {"overlay", kRemotePage, "plugin:store|get_store", {{"path", "a.json"}}, json(nullptr)},
      {"main", kOwnPage, "plugin:window-state|filename", json::object(), error(acl("plugin:window-state|filename"))},
      {"main", kOwnPage, "plugin:global-shortcut|register", json::object(),
       error(acl("plugin:global-shortcut|register"))},
      {"settings", kOwnPage, "plugin:store|get_store", {{"path", "a.json"}}, error(acl("plugin:store|get_store"))},
      {"main", "https://evil.example/", "plugin:autostart|enable", json::object(),
       error(acl("plugin:autostart|enable"))},
      // A group that the access rule allows but that has no service here.
      {"main", kOwnPage, "plugin:app|version", json::object(), error("command plugin:app|version is not available")},
      {"main", kRemotePage, "plugin:event|listen", {{"event", "lcu:status"}, {"handler", 4}}, json(4)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.window, c.url, c.name, c.args), c.answer) << c.window << " " << c.url << " " << c.name;
  // No case started a program, and only the own page's shell.open reached the system.
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(shell_.opened_uris(), std::vector<std::string>{"https://example.com/a"});
  // No call ended the shell.
  EXPECT_FALSE(shell_.exit_code());
  // The remote is_enabled only reads, and the other site's enable was refused, so the autostart
  // folder must not exist.
  EXPECT_FALSE(fs::exists(home_.path() / "config" / "autostart"));
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every call is allowed, so these tests see the dispatch table alone.
    shell_.set_access_check([](auto...) -> Status { return {}; });
  }
  std::vector<Answer> call(std::string name) {
    // Called from the main window's own page; run_tasks lets work spawned by a handler finish
    // before the answers are read.
    auto answers = shell_.page_call({"main", "main", kOwnPage, true}, std::move(name));
    shell_.run_tasks();
    return answers->answers;
  }
  HeadlessShell shell_;
};

TEST_F(TableTest, EveryCallIsAnsweredExactlyOnceWhateverTheHandlerDoes) {
  std::vector<std::string> seen;
  shell_.register_plugin("answers", [&](Shell&, const PageCaller& caller, std::string_view command, Invocation inv) {
    seen.push_back(caller.window_label + " " + std::string(command));
    // Only the first resolve counts; the test expects a single answer of 1.
    inv.resolve(1);
    inv.resolve(2);  // a second answer is dropped
  });
  // A handler that drops its Invocation unanswered still yields exactly one answer, an error.
  shell_.register_plugin("drops", [](Shell&, const PageCaller&, std::string_view, Invocation) {});
  // An exception from the handler becomes an error answer carrying its message.
  shell_.register_plugin(
      "throws", [](Shell&, const PageCaller&, std::string_view, Invocation) { throw std::runtime_error("broken"); });
  shell_.register_plugin("later", [](Shell& shell, const PageCaller&, std::string_view, Invocation inv) {
    // The Invocation is copied into a spawned task, so the answer comes only when run_tasks runs
    // it.
    shell.spawn([inv] { inv.resolve("done"); });
  });

  EXPECT_EQ(call("plugin:answers|ping"), std::vector<Answer>{json(1)});
  EXPECT_EQ(seen, std::vector<std::string>{"main ping"});
  const auto dropped = call("plugin:drops|x");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_FALSE(dropped[0]);
  EXPECT_EQ(call("plugin:throws|x"), std::vector<Answer>{error("command plugin:throws|x failed: broken")});
  EXPECT_EQ(call("plugin:later|x"), std::vector<Answer>{json("done")});
  EXPECT_EQ(call("plugin:nobody|x"), std::vector<Answer>{error("command plugin:nobody|x is not available")});
  // A name with no '|' has no command part and is reported as not available.
  EXPECT_EQ(call("plugin:nobar"), std::vector<Answer>{error("command plugin:nobar is not available")});

  // A later registration replaces the earlier one.
  shell_.register_plugin("answers",
                         [](Shell&, const PageCaller&, std::string_view, Invocation inv) { inv.resolve("new"); });
  EXPECT_EQ(call("plugin:answers|ping"), std::vector<Answer>{json("new")});
}

TEST_F(TableTest, UnknownCommandsOfKnownGroupsAreNamed) {
  // With the real plug-ins installed, an unknown command of a known group is named as not a
  // command of that plug-in, rather than as unavailable.
  install_plugins(shell_, PluginEnvironment{});
  for (const std::string group : {"shell", "process", "notification", "store", "autostart", "window-state"}) {
    const std::string name = "plugin:" + group + "|frobnicate";
    EXPECT_EQ(call(name),
              std::vector<Answer>{error("command " + name + " is not a command of the " + group + " plug-in")});
  }
}

}  // namespace
}  // namespace fairwind::plugin_test
