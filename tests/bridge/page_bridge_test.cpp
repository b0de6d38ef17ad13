#include "bridge/page_bridge.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "bridge/compiled_in_access.hpp"
#include "bridge/trusted_origin.hpp"
#include "commands/registry.hpp"
#include "fairwind/settings.hpp"
#include "permissions/access.hpp"
#include "permissions/url_pattern.hpp"
#include "platform/headless/headless_shell.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

const std::string kDomain = settings::production_domain;
const std::string kTestHost = "https://test." + kDomain;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(PageOriginTest, OwnOriginRemotePatternsAndTheRest) {
  const struct {
    std::string url;
    PageOrigin origin;
  } cases[] = {
      {"fairwind://localhost/index.html", PageOrigin::Local},
      {"FAIRWIND://localhost/", PageOrigin::Local},
      {"https://" + kDomain, PageOrigin::Remote},
      {"https://" + kDomain + "/tournaments?id=1#top", PageOrigin::Remote},
      {"https://" + kDomain + ":443/x", PageOrigin::Remote},
      {kTestHost + "/preloader", PageOrigin::Remote},
      {"https://a.b." + kDomain + "/", PageOrigin::Remote},
      {"https://" + kDomain + ":8443/", PageOrigin::Foreign},
      {"http://" + kDomain + "/", PageOrigin::Foreign},
      {"https://evil" + kDomain + "/", PageOrigin::Foreign},
      {"https://" + kDomain + ".evil.example/", PageOrigin::Foreign},
      {"https://." + kDomain + "/", PageOrigin::Foreign},  // an empty label is no host of the domain
      {"https://TEST." + upper(kDomain) + "/", PageOrigin::Remote},
      {"https://" + kDomain + "./", PageOrigin::Foreign},
      {"https://user@" + kDomain + "/", PageOrigin::Foreign},
      {"https://user:secret@test." + kDomain + "/", PageOrigin::Foreign},
      {"https://" + kDomain + ":443@evil.example/", PageOrigin::Foreign},
      {"http://user@localhost:5173/", PageOrigin::Foreign},
      {"http://LOCALHOST:5173/", PageOrigin::Remote},
      {"http://localhost.:5173/", PageOrigin::Foreign},
      {"http://127.0.0.1:80/", PageOrigin::Remote},
      {"http://localhost/", PageOrigin::Remote},
      {"http://localhost:5173/app?x=1", PageOrigin::Remote},
      {"https://localhost:5173/", PageOrigin::Foreign},
      {"http://127.0.0.1:8080/", PageOrigin::Remote},
      {"http://127.0.0.2:8080/", PageOrigin::Foreign},
      {"http://[::1]:8080/", PageOrigin::Foreign},
      {"https://evil.example/", PageOrigin::Foreign},
      {"about:blank", PageOrigin::Foreign},
      {"file:///etc/passwd", PageOrigin::Foreign},
      {"", PageOrigin::Foreign},
  };
  for (const auto& c : cases) EXPECT_EQ(compiled_in_page_origins().classify(c.url), c.origin) << c.url;
}

// The rule for the program's own commands and the access table's remote
// patterns agree on every address, odd hosts included.
TEST(PageOriginTest, TheOriginRuleAgreesWithTheRemotePatterns) {
  std::vector<permissions::UrlPattern> patterns;
  for (const std::string& text : {"https://*." + kDomain, "https://" + kDomain, std::string("http://localhost:*"),
                                  std::string("http://127.0.0.1:*")}) {
    auto pattern = permissions::UrlPattern::compile(text);
    ASSERT_TRUE(pattern) << pattern.error();
    patterns.push_back(std::move(*pattern));
  }
  const std::string hosts[] = {
      kDomain,       "." + kDomain, ".." + kDomain, "a." + kDomain,   "a.b." + kDomain, "-." + kDomain,
      kDomain + ".", "x" + kDomain, "localhost",    "LOCALHOST",      "127.0.0.1",      "127.0.0.01",
      "[::1]",       "localhost.",  "evil.example", "user@localhost", "u:p@" + kDomain, "a.b." + kDomain + ":443"};
  const std::string schemes[] = {"https://", "http://", "HTTPS://", "wss://"};
  const std::string tails[] = {"", "/", ":8080/x", ":443/?q#f"};
  for (const auto& scheme : schemes) {
    for (const auto& host : hosts) {
      for (const auto& tail : tails) {
        const std::string url = scheme + host + tail;
        const bool admitted = std::any_of(patterns.begin(), patterns.end(),
                                          [&](const permissions::UrlPattern& p) { return p.matches(url); });
        EXPECT_EQ(compiled_in_page_origins().classify(url) == PageOrigin::Remote, admitted) << url;
      }
    }
  }
}

// The rule a shell holds decides which pages are remote by the table it was
// given (the program's: its context's, built once), not by a second copy of
// the compiled-in data; a web process compiles the same patterns from their
// texts.
TEST(PageOriginTest, TheRuleTrustsThePagesOfItsOwnTable) {
  const std::string other = "other-cup.example";
  const AccessRule rule(build_access_control_from(compiled_in_permission_data(), other));
  const auto handed = PageOrigins::compile(rule.origins().texts());
  ASSERT_TRUE(handed) << handed.error();
  const struct {
    std::string url;
    PageOrigin origin;
  } cases[] = {
      {"https://" + other + "/tournaments", PageOrigin::Remote},
      {"https://test." + other + "/preloader", PageOrigin::Remote},
      {"https://" + kDomain + "/", PageOrigin::Foreign},
      {kTestHost + "/preloader", PageOrigin::Foreign},
      {"http://127.0.0.1:8080/", PageOrigin::Remote},
      {"fairwind://localhost/index.html", PageOrigin::Local},
      {"https://evil.example/", PageOrigin::Foreign},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rule.profile("main", "main", c.url)->origin, c.origin) << c.url;
    EXPECT_EQ(handed->classify(c.url), c.origin) << c.url;
    EXPECT_EQ(is_trusted_page_url(c.url, rule.origins(), true), c.origin != PageOrigin::Foreign) << c.url;
  }
  EXPECT_FALSE(PageOrigins::compile({"https://*.example/", "not a pattern"}));
  EXPECT_EQ(PageOrigins().classify("https://" + kDomain + "/"), PageOrigin::Foreign);
}

class PageBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.set_invoke_handler(command_handler(make_shared_state()));
    WindowSettings main;
    main.label = "main";
    ASSERT_TRUE(shell_.create_window(main));
  }

  Answer call(const PageCaller& caller, std::string name, json payload = json::object()) {
    auto answers = shell_.page_call(caller, std::move(name), std::move(payload));
    shell_.run_tasks();
    EXPECT_EQ(answers->answers.size(), 1u);
    return answers->answers.empty() ? Answer(std::unexpected("no answer")) : answers->answers[0];
  }

  static PageCaller page(std::string window, std::string url, bool top = true) {
    return {window, window, std::move(url), top};
  }

  HeadlessShell shell_;
};

TEST_F(PageBridgeTest, ProgramCommandsOnlyFromTopPagesOfTheThreeWindowsOnTrustedAddresses) {
  const std::string refused_origin = "command tray_hide_main_window refused: pages of ";
  // Loopback pages are trusted only by a build whose windows load a loopback
  // origin (development and the test command); a production build refuses them.
  const auto loopback = [&](std::string origin) -> Answer {
    if (build_trusts_loopback()) return nullptr;
    return std::unexpected(refused_origin + origin + " may not call the program's commands");
  };
  const struct {
    PageCaller caller;
    Answer answer;
  } cases[] = {
      {page("main", kTestHost + "/"), nullptr},
      {page("main", "https://" + kDomain + "/"), nullptr},
      {page("overlay", "fairwind://localhost/overlay.html"), nullptr},
      {page("preloader", "http://127.0.0.1:3000/preloader"), loopback("http://127.0.0.1:3000")},
      {page("main", "http://localhost:3000/"), loopback("http://localhost:3000")},
      {page("settings", kTestHost + "/"), std::unexpected("command tray_hide_main_window refused: the page of window "
                                                          "\"settings\" may not call the program's commands")},
      {page("Main", kTestHost + "/"),
       std::unexpected(
           "command tray_hide_main_window refused: the page of window \"Main\" may not call the program's commands")},
      {page("main", "https://evil.example/pay?token=x"),
       std::unexpected(refused_origin + "https://evil.example may not call the program's commands")},
      {page("main", "http://127.0.0.2:3000/"),
       std::unexpected(refused_origin + "http://127.0.0.2:3000 may not call the program's commands")},
      {page("main", "about:blank"),
       std::unexpected(refused_origin + "an unknown address may not call the program's commands")},
      {page("main", kTestHost + "/", false),
       std::unexpected("command tray_hide_main_window refused: only the top-level page of a window may call commands")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(shell_.show("main"));
    EXPECT_EQ(call(c.caller, "tray_hide_main_window"), c.answer) << c.caller.window_label << " " << c.caller.url;
    EXPECT_EQ(shell_.window("main")->visible, !c.answer.has_value()) << c.caller.url;
  }
}

TEST_F(PageBridgeTest, UnknownNamesAreNotFoundOnlyAfterTheSenderIsTrusted) {
  EXPECT_EQ(call(page("main", kTestHost), "get_lcu"), Answer(std::unexpected("command get_lcu not found")));
  EXPECT_EQ(call(page("main", kTestHost), "Tray_exit_app"), Answer(std::unexpected("command Tray_exit_app not found")));
  EXPECT_EQ(call(page("main", "https://evil.example"), "get_lcu"),
            Answer(std::unexpected("command get_lcu refused: pages of https://evil.example may not call the "
                                   "program's commands")));
  EXPECT_FALSE(shell_.exit_code());
}

TEST_F(PageBridgeTest, BuiltInCommandsAskTheAccessRuleWithWhatTheShellKnows) {
  std::vector<std::string> asked;
  shell_.set_access_check([&](std::string_view key, const PageCaller& caller, const PageProfile& page) -> Status {
    asked.push_back(std::string(key) + " " + caller.window_label + " " + caller.webview_label + " " + caller.url +
                    (page.origin == PageOrigin::Local ? " local" : " remote"));
    if (key == "plugin:app|app_show") return std::unexpected("Command plugin:app|app_show not allowed by ACL");
    return {};
  });
  PageCaller caller{"main", "main-view", "fairwind://localhost/index.html", true};
  EXPECT_EQ(call(caller, "plugin:app|app_show"),
            Answer(std::unexpected("Command plugin:app|app_show not allowed by ACL")));
  EXPECT_EQ(call(caller, "plugin:store|get"), Answer(std::unexpected("command plugin:store|get is not available")));
  EXPECT_EQ(call(caller, "plugin:event|listen", {{"event", "lcu:status"}, {"handler", 3}}), Answer(json(3)));
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "plugin:app|app_show main main-view fairwind://localhost/index.html local",
                       "plugin:store|get main main-view fairwind://localhost/index.html local",
                       "plugin:event|listen main main-view fairwind://localhost/index.html local",
                   }));
}

TEST_F(PageBridgeTest, TheProgramsPermissionDataDecidesBuiltInCommands) {
  const auto refused = [](std::string name) {
    return Answer(std::unexpected("Command " + name + " not allowed by ACL"));
  };
  const auto unavailable = [](std::string name) {
    return Answer(std::unexpected("command " + name + " is not available"));
  };
  const struct {
    PageCaller caller;
    std::string name;
    Answer answer;
  } cases[] = {
      {page("overlay", kTestHost + "/overlay"), "plugin:event|listen", json(1)},
      {page("preloader", "fairwind://localhost/"), "plugin:event|listen", json(1)},
      {page("main", "https://evil.example/"), "plugin:event|listen", refused("plugin:event|listen")},
      {page("other", kTestHost + "/"), "plugin:event|listen", refused("plugin:event|listen")},
      {page("main", kTestHost + "/"), "plugin:event|listen_all", refused("plugin:event|listen_all")},
      {page("main", kTestHost + "/"), "plugin:global-shortcut|register", refused("plugin:global-shortcut|register")},
      {page("main", "fairwind://localhost/"), "plugin:notification|notify", unavailable("plugin:notification|notify")},
      {page("main", kTestHost + "/"), "plugin:notification|notify", refused("plugin:notification|notify")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.caller, c.name, {{"event", "lcu:status"}, {"handler", 1}}), c.answer)
        << c.name << " " << c.caller.url;
}

TEST_F(PageBridgeTest, PageListenersReceiveTheProgramsEventsUntilTheyLeave) {
  const auto main = page("main", kTestHost + "/");
  const auto overlay = page("overlay", kTestHost + "/overlay");
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:status"}, {"handler", 7}}));
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:status"}, {"handler", 8}}));
  ASSERT_TRUE(call(overlay, "plugin:event|listen", {{"event", "overlay:state"}, {"handler", 1}}));

  ASSERT_TRUE(shell_.emit("lcu:status", {{"connected", true}}));
  ASSERT_TRUE(shell_.emit("lcu:phase-changed", "Lobby"));  // nobody listens
  ASSERT_TRUE(call(main, "plugin:event|unlisten", {{"event", "lcu:status"}, {"eventId", 7}}));
  ASSERT_TRUE(shell_.emit("lcu:status", {{"connected", false}}));
  shell_.page_navigated("main");
  ASSERT_TRUE(shell_.emit("lcu:status", nullptr));

  const auto deliveries = shell_.page_deliveries("main");
  ASSERT_EQ(deliveries.size(), 2u);
  EXPECT_EQ(deliveries[0].event, "lcu:status");
  EXPECT_EQ(deliveries[0].payload, (json{{"connected", true}}));
  EXPECT_EQ(deliveries[0].listener_ids, (std::vector<std::uint64_t>{7, 8}));
  EXPECT_EQ(deliveries[1].listener_ids, (std::vector<std::uint64_t>{8}));
  EXPECT_TRUE(shell_.page_deliveries("overlay").empty());
}

TEST_F(PageBridgeTest, PageEmitsReachNativeListenersAndListeningPages) {
  int native = 0;
  json seen;
  shell_.listen("preloader:ready", [&](const json& payload) {
    ++native;
    seen = payload;
  });
  const auto main = page("main", kTestHost + "/");
  const auto overlay = page("overlay", kTestHost + "/overlay");
  ASSERT_TRUE(call(overlay, "plugin:event|listen", {{"event", "preloader:ready"}, {"handler", 2}}));
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "preloader:ready"}, {"handler", 5}}));

  EXPECT_EQ(call(page("preloader", kTestHost + "/preloader"), "plugin:event|emit", {{"event", "preloader:ready"}}),
            Answer(nullptr));
  shell_.run_main();
  EXPECT_EQ(native, 1);
  EXPECT_TRUE(seen.is_null());
  EXPECT_EQ(shell_.page_deliveries("overlay").size(), 1u);
  EXPECT_EQ(shell_.page_deliveries("main").size(), 1u);

  EXPECT_EQ(call(main, "plugin:event|emit_to", {{"target", "overlay"}, {"event", "preloader:ready"}, {"payload", 1}}),
            Answer(nullptr));
  shell_.run_main();
  EXPECT_EQ(native, 2);
  EXPECT_EQ(seen, json(1));
  EXPECT_EQ(shell_.page_deliveries("overlay").size(), 2u);
  EXPECT_EQ(shell_.page_deliveries("main").size(), 1u);
}

// The program hears when the main page starts to listen for an event, once
// per event and document, so what came before can be handed to it; the
// notice is the program's own: no page listens for it or sends it.
TEST_F(PageBridgeTest, TheMainPagesFirstListenerOfAnEventIsToldToTheProgram) {
  std::vector<json> told;
  shell_.listen(std::string(kMainPageListensEvent), [&](const json& payload) { told.push_back(payload); });
  const auto main = page("main", kTestHost + "/");
  const auto overlay = page("overlay", kTestHost + "/overlay");
  ASSERT_TRUE(call(overlay, "plugin:event|listen", {{"event", "lcu:match-result"}, {"handler", 1}}));
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:match-result"}, {"handler", 2}}));
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:match-result"}, {"handler", 3}}));
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:status"}, {"handler", 4}}));
  shell_.page_navigated("main");
  ASSERT_TRUE(call(main, "plugin:event|listen", {{"event", "lcu:match-result"}, {"handler", 5}}));
  shell_.run_main();
  EXPECT_EQ(told, (std::vector<json>{"lcu:match-result", "lcu:status", "lcu:match-result"}));

  const std::string reserved = std::string("argument \"event\" is invalid: the event is the program's own");
  for (const auto& [command, payload] : std::vector<std::pair<std::string, json>>{
           {"plugin:event|listen", {{"event", kMainPageListensEvent}, {"handler", 6}}},
           {"plugin:event|emit", {{"event", kMainPageListensEvent}, {"payload", "lcu:match-result"}}},
           {"plugin:event|emit_to",
            {{"target", "main"}, {"event", kMainPageListensEvent}, {"payload", "lcu:match-result"}}}})
    EXPECT_EQ(call(main, command, payload), Answer(std::unexpected("command " + command + ": " + reserved))) << command;
  shell_.run_main();
  EXPECT_EQ(told.size(), 3u);
}

TEST_F(PageBridgeTest, EventCommandArgumentsAreChecked) {
  const auto main = page("main", kTestHost + "/");
  const struct {
    const char* name;
    const char* payload;
    const char* error;
  } cases[] = {
      {"plugin:event|listen", R"({"handler": 1})", "command plugin:event|listen: argument \"event\" is missing"},
      {"plugin:event|listen", R"({"event": "lcu:status"})",
       "command plugin:event|listen: argument \"handler\" is missing"},
      {"plugin:event|listen", R"({"event": "lcu:status", "handler": -1})",
       "command plugin:event|listen: argument \"handler\" is invalid: expected a whole number from 0 to "
       "18446744073709551615"},
      {"plugin:event|emit", R"({"event": "bad name"})",
       "command plugin:event|emit: argument \"event\" is invalid: event names may hold only letters, digits, '-', "
       "'/', ':' and '_'"},
      {"plugin:event|emit", R"({"event": ""})",
       "command plugin:event|emit: argument \"event\" is invalid: event names may hold only letters, digits, '-', "
       "'/', ':' and '_'"},
      {"plugin:event|emit_to", R"({"event": "x"})", "command plugin:event|emit_to: argument \"target\" is missing"},
      {"plugin:event|unlisten", R"({"event": "x"})", "command plugin:event|unlisten: argument \"eventId\" is missing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(main, c.name, json::parse(c.payload)), Answer(std::unexpected(c.error))) << c.name << c.payload;
}

TEST_F(PageBridgeTest, TaskCommandsAnswerFromTheirTask) {
  // The program table holds only commands that answer at once today; a task
  // command of the registry's own kind is answered once its task has run.
  shell_.set_invoke_handler([](Shell& shell, Invocation invocation) {
    static const CommandTable table = [] {
      CommandTable t;
      t.add({"slow", Runs::Task, [](CommandCall&) -> Answer { return "done"; }});
      return t;
    }();
    return dispatch(table, shell, nullptr, std::move(invocation));
  });
  auto answers = shell_.page_call(page("main", kTestHost + "/"), "slow");
  EXPECT_TRUE(answers->answers.empty());
  shell_.run_tasks();
  EXPECT_EQ(answers->answers, std::vector<Answer>{json("done")});
}

}  // namespace
}  // namespace fairwind
