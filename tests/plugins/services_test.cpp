/*
 * Tests the process, shell and notification plug-ins and the per-window opening budget. Exit ends
 * the shell with the asked code. Restart starts the program's file only after the window state is
 * saved, and a failed start keeps the shell running. shell.open lets only checked web and mail
 * addresses reach the system, drawing on the same budget as the windows' links. Notifications are
 * shown, and the permission and channel commands answer fixed values.
 */
#include "app/windows.hpp"
#include "plugin_fixture.hpp"
#include "plugins/shell_plugin.hpp"

namespace fairwind::plugin_test {
namespace {

using ProcessTest = PluginShellTest;

TEST_F(ProcessTest, ExitEndsTheProgramWithTheCodeAskedFor) {
  // A missing or null code exits with 0. A string or a fraction is refused with the int range, and
  // then the shell has no exit code.
  const struct {
    json args;
    Answer answer;
    std::optional<int> code;
  } cases[] = {
      {json::object(), json(nullptr), 0},
      {{{"code", 3}}, json(nullptr), 3},
      {{{"code", -1}}, json(nullptr), -1},
      {{{"code", nullptr}}, json(nullptr), 0},
      {{{"code", "1"}},
       error("command plugin:process|exit: argument \"code\" is invalid: expected a whole number from -2147483648 to "
             "2147483647"),
       std::nullopt},
      {{{"code", 1.5}},
       error("command plugin:process|exit: argument \"code\" is invalid: expected a whole number from -2147483648 to "
             "2147483647"),
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh shell for each case, so each exit code checked is that case's own.
    HeadlessShell shell;
    install_plugins(shell, environment_);
    auto answers = shell.page_call({"main", "main", kRemotePage, true}, "plugin:process|exit", c.args);
    EXPECT_EQ(answers->answers, std::vector<Answer>{c.answer}) << c.args;
    EXPECT_EQ(shell.exit_code(), c.code) << c.args;
  }
  // Exit never starts the program.
  EXPECT_TRUE(launched_.empty());
}

TEST_F(ProcessTest, RestartRecordsTheWindowsThenStartsTheProgramsFileAndExits) {
  bool state_saved_first = false;
  // The launcher records whether the window-state file already existed when it was called, which
  // proves the state is saved before the start.
  environment_.launch = [&](const fs::path& program) -> Status {
    state_saved_first = fs::exists(state_file());
    launched_.push_back(program);
    return {};
  };
  HeadlessShell shell;
  install_plugins(shell, environment_);
  // An overlay window gives restart a window to record.
  ASSERT_TRUE(shell.create_window(overlay_window_settings("https://x/overlay", {1920, 1080})));

  auto answers = shell.page_call({"main", "main", kRemotePage, true}, "plugin:process|restart");
  EXPECT_EQ(answers->answers, std::vector<Answer>{json(nullptr)});
  EXPECT_EQ(launched_, std::vector<fs::path>{"/opt/fairwind/bin/fairwind"});
  EXPECT_TRUE(state_saved_first);
  EXPECT_EQ(shell.exit_code(), 0);
}

TEST_F(ProcessTest, ARestartThatCannotStartKeepsTheProgramRunning) {
  // The fixture's launcher fails with this text.
  launch_error_ = "cannot start /opt/fairwind/bin/fairwind: No such file or directory";
  EXPECT_EQ(own("plugin:process|restart"),
            error("command plugin:process|restart failed: cannot start /opt/fairwind/bin/fairwind: No such file or "
                  "directory"));
  // A failed start leaves the shell without an exit code, so the program keeps running.
  EXPECT_FALSE(shell_.exit_code());

  HeadlessShell shell;
  // An empty environment has no executable, so restart fails before any launch is tried.
  install_plugins(shell, PluginEnvironment{});
  auto answers = shell.page_call({"main", "main", kOwnPage, true}, "plugin:process|restart");
  EXPECT_EQ(answers->answers,
            std::vector<Answer>{error("command plugin:process|restart failed: the program's own file is not known")});
  EXPECT_FALSE(shell.exit_code());
}

TEST(OpenableAddressTest, OnlyWebAndMailAddresses) {
  // The scheme is matched without regard to case, and a web address comes back normalized,
  // lower-cased and with a trailing slash. Mail addresses are refused when any parameter names an
  // attachment, whatever its case, after ';' or percent-encoded. The word attach as a value is
  // fine.
  const std::string refused =
      "only http, https and mailto addresses are opened; pages may not open files or run programs";
  const struct {
    std::string address;
    std::expected<std::string, std::string> result;
  } cases[] = {
      {"https://example.com/path?q=1#f", "https://example.com/path?q=1#f"},
      {"HTTP://Example.COM", "http://example.com/"},
      {"mailto:team@example.com?subject=Hi", "mailto:team@example.com?subject=Hi"},
      {"file:///etc/passwd", std::unexpected(refused)},
      {"javascript:alert(1)", std::unexpected(refused)},
      {"JavaScript:alert(1)", std::unexpected(refused)},
      {"/usr/bin/xterm", std::unexpected(refused)},
      {"xterm", std::unexpected(refused)},
      {"steam://run/1", std::unexpected(refused)},
      {"https://", std::unexpected("the address is not a valid web address")},
      {"https://exa mple.com", std::unexpected("the address holds spaces or control characters")},
      {"https://example.com/\nx", std::unexpected("the address holds spaces or control characters")},
      {"mailto:", std::unexpected("the mail address is empty")},
      {"mailto:?attach=/home/ann/.ssh/id_rsa", std::unexpected("a mail address may not attach files")},
      {"mailto:a@b.c?subject=x&ATTACH=~/x", std::unexpected("a mail address may not attach files")},
      {"mailto:a@b.c?subject=x;%61ttachment=/x", std::unexpected("a mail address may not attach files")},
      {"mailto:a@b.c?subject=attach&body=attach", "mailto:a@b.c?subject=attach&body=attach"},
      {"", std::unexpected("the address is empty")},
  };
  for (const auto& c : cases) EXPECT_EQ(openable_address(c.address), c.result) << c.address;
}

using ShellPluginTest = PluginShellTest;

TEST_F(ShellPluginTest, OpenHandsOnlyWebAndMailAddressesToTheSystem) {
  const std::string refused =
      "command plugin:shell|open refused: only http, https and mailto addresses are opened; pages may not open files "
      "or run programs";
  // File and javascript addresses are refused by the plug-in before anything reaches the system.
  EXPECT_EQ(own("plugin:shell|open", {{"path", "file:///home/user/.ssh/id_rsa"}}), error(refused));
  EXPECT_EQ(own("plugin:shell|open", {{"path", "javascript:alert(document.cookie)"}}), error(refused));
  EXPECT_EQ(own("plugin:shell|open", json::object()), error("command plugin:shell|open: argument \"path\" is missing"));
  EXPECT_EQ(own("plugin:shell|open", {{"path", "mailto:team@example.com"}}), Answer(json(nullptr)));
  // From here the headless shell's open_uri fails, so the https address gets the error and is not
  // recorded; only the mailto address was opened.
  shell_.fail("open_uri", "no program handles this address");
  EXPECT_EQ(own("plugin:shell|open", {{"path", "https://example.com"}}),
            error("command plugin:shell|open failed: no program handles this address"));
  EXPECT_EQ(shell_.opened_uris(), std::vector<std::string>{"mailto:team@example.com"});

  // With the access rule letting everything through, the plug-in itself still refuses every
  // program-running command.
  shell_.set_access_check([](auto...) -> Status { return {}; });
  for (const std::string command : {"execute", "kill", "spawn", "stdin_write"})
    EXPECT_EQ(own("plugin:shell|" + command),
              error("command plugin:shell|" + command + " refused: pages may not run programs"));
}

// The addresses that a page's window hands to the browser and those it
// opens with shell.open come out of one budget per page.
TEST_F(ShellPluginTest, OpenDrawsOnTheBudgetThatTheWindowsLinksDrawOnToo) {
  const auto now = std::chrono::steady_clock::now();
  // Six link openings from main draw on the budget first.
  for (int link = 0; link < 6; ++link) ASSERT_TRUE(shell_.plugin_host().openings->take("main", now));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(own("plugin:shell|open", {{"path", "https://example.com/" + std::to_string(i)}}), Answer(json(nullptr)));
  // Four opens brought main to ten, so the fifth is refused with that count.
  EXPECT_EQ(own("plugin:shell|open", {{"path", "https://example.com/late"}}),
            error("command plugin:shell|open refused: the page opened 10 addresses in the last minute already"));
  // The overlay window has a budget of its own.
  EXPECT_EQ(call("overlay", kOwnPage, "plugin:shell|open", {{"path", "https://example.com/"}}), Answer(json(nullptr)));
  // Five reached the system, four from main and one from the overlay; the six links were only
  // taken from the budget.
  EXPECT_EQ(shell_.opened_uris().size(), 5u);
}

using NotificationTest = PluginShellTest;

TEST_F(NotificationTest, NotificationsAreShownAndTheRestAnswersPlainly) {
  EXPECT_EQ(own("plugin:notification|notify", {{"title", "Match found"}, {"body", "Lobby 3"}}), Answer(json(nullptr)));
  EXPECT_EQ(own("plugin:notification|show", {{"title", "Ready"}}), Answer(json(nullptr)));
  EXPECT_EQ(own("plugin:notification|batch",
                {{"notifications", json::array({{{"title", "a"}}, {{"title", "b"}, {"body", "c"}}})}}),
            Answer(json(nullptr)));
  using Note = std::pair<std::string, std::string>;
  // notify, show and each batch item are recorded as title and body, with a missing body as an
  // empty text.
  EXPECT_EQ(shell_.notifications(),
            (std::vector<Note>{{"Match found", "Lobby 3"}, {"Ready", ""}, {"a", ""}, {"b", "c"}}));

  const std::string notify = "command plugin:notification|notify";
  const std::string batch = "command plugin:notification|batch";
  const struct {
    std::string name;
    json args;
    Answer answer;
  } cases[] = {
      {"notify", json::object(), error(notify + ": argument \"title\" is missing")},
      {"notify", {{"title", ""}}, error(notify + ": argument \"title\" is invalid: a notification needs a title text")},
      {"notify", {{"title", "t"}, {"body", 3}}, error(notify + ": argument \"body\" is invalid: expected a text")},
      {"batch", json::object(), error(batch + ": argument \"notifications\" is missing")},
      {"batch",
       {{"notifications", {{"title", "a"}}}},
       error(batch + ": argument \"notifications\" is invalid: expected a list")},
      {"batch",
       {{"notifications", json::array({{{"title", "a"}}, {{"body", "b"}}})}},
       error(batch + ": argument \"notifications\" is invalid: item 1 \"title\": missing")},
      {"is_permission_granted", json::object(), json(true)},
      {"request_permission", json::object(), json("granted")},
      {"permission_state", json::object(), json("granted")},
      {"check_permissions", json::object(), json("granted")},
      {"list_channels", json::object(), json::array()},
      {"get_pending", json::object(), json::array()},
      {"get_active", json::object(), json::array()},
      {"create_channel", {{"id", "matches"}}, json(nullptr)},
      {"cancel", json::object(), json(nullptr)},
      {"register_listener", json::object(), json(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(own("plugin:notification|" + c.name, c.args), c.answer) << c.name;
  // Neither the failing calls nor the permission and channel commands added a notification.
  EXPECT_EQ(shell_.notifications().size(), 4u);

  // From here notify fails in the headless shell, and its text comes back inside the error.
  shell_.fail("notify", "no notification service");
  EXPECT_EQ(own("plugin:notification|notify", {{"title", "t"}}),
            error("command plugin:notification|notify failed: no notification service"));
}

}  // namespace
}  // namespace fairwind::plugin_test

namespace fairwind {
namespace {

TEST(OpeningBudgetTest, APageOpensSoManyAddressesAMinute) {
  OpeningBudget budget;
  // Openings in main are taken one second apart until the budget is full.
  const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (std::size_t i = 0; i < kMaxOpeningsPerMinute; ++i)
    EXPECT_TRUE(budget.take("main", start + std::chrono::seconds(i))) << i;
  // Main is full at 30 s, while the overlay window still gets an opening.
  EXPECT_FALSE(budget.take("main", start + std::chrono::seconds(30)));
  EXPECT_TRUE(budget.take("overlay", start + std::chrono::seconds(30)));
  // A minute after the first, one opening is free again.
  EXPECT_TRUE(budget.take("main", start + std::chrono::seconds(60)));
  // At 60 s only the opening taken at 0 s is a minute old, so exactly one is free and the next is
  // refused.
  EXPECT_FALSE(budget.take("main", start + std::chrono::seconds(60)));
}

}  // namespace
}  // namespace fairwind
