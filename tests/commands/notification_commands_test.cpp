// The match notification command on the headless shell, and the navigation
// script it hands to the main window, run in a JavaScript engine against a
// page whose location only records what it is set to.
#include "commands/notification_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>

#include "commands/command_harness.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// Builds the payload as {"req": {...}} with a fixed title and body. The matchUrl field is added
// only when an argument is given, so note() omits it, note(nullptr) sends an explicit JSON null
// and note("") sends an empty text.
json note(std::optional<json> match_url = std::nullopt) {
  json req = {{"title", "Match ready"}, {"body", "Round 2 \u2014 join now"}};
  if (match_url) req["matchUrl"] = *match_url;
  return {{"req", req}};
}

// The single-scenario tests share the harness h. Those that need a main window must call open_main
// before running the command.
class MatchNotification : public ::testing::Test {
 protected:
  void open_main() {
    WindowSettings main;
    main.label = "main";
    ASSERT_TRUE(h.shell.create_window(main));
  }
  // Window operations after the set-up's.
  std::vector<std::string> window_ops() const {
    std::vector<std::string> out;
    // Set-up entries start with "create_window", so dropping them leaves only what the command
    // did. For example, {"create_window main", "notify"} becomes {"notify"}.
    for (const auto& entry : h.shell.journal())
      if (!entry.starts_with("create_window")) out.push_back(entry);
    return out;
  }

  // Marked mutable so that the const window_ops can reach the shell's journal through it.
  mutable test::CommandHarness h;
};

// Each case builds its own harness, so no journal entry, notification or evaluated script carries
// over from the previous case.
TEST_F(MatchNotification, ShowsTheNotificationThenFocusesAndNavigatesTheMainWindow) {
  struct Case {
    const char* name;
    bool main_exists;
    json payload;
    std::vector<std::string> ops;
    std::optional<std::string> script;
  };
  // The notification is sent in every case. Focus follows only when a main window exists and
  // matchUrl is a text, not absent or null. The navigation script runs only if may_navigate_to
  // also accepts the address, so "javascript:alert(1)" focuses the window but evaluates nothing.
  // An empty text is navigated to as "".
  const Case cases[] = {
      {"no address", true, note(), {"notify"}, std::nullopt},
      {"null address", true, note(nullptr), {"notify"}, std::nullopt},
      {"an address",
       true,
       note("/matches/7"),
       {"notify", "focus main", "eval main"},
       R"(window.location.href = "/matches/7";)"},
      {"the empty address", true, note(""), {"notify", "focus main", "eval main"}, R"(window.location.href = "";)"},
      {"no main window", false, note("/matches/7"), {"notify"}, std::nullopt},
      {"a script address is not opened", true, note("javascript:alert(1)"), {"notify", "focus main"}, std::nullopt},
  };
  for (const auto& c : cases) {
    test::CommandHarness run;
    if (c.main_exists) {
      WindowSettings main;
      main.label = "main";
      ASSERT_TRUE(run.shell.create_window(main));
    }
    // Capture starts after the window is created, so record 0 is the command's own line.
    test::CapturedLog log("info");
    // The answer is null even with no main window, so a missing window is not an error for this
    // command.
    EXPECT_EQ(run.text("show_match_notification", c.payload), "null") << c.name;
    std::vector<std::string> ops;
    for (const auto& entry : run.shell.journal())
      if (!entry.starts_with("create_window")) ops.push_back(entry);
    EXPECT_EQ(ops, c.ops) << c.name;
    EXPECT_EQ(run.shell.notifications(),
              (std::vector<std::pair<std::string, std::string>>{{"Match ready", "Round 2 \u2014 join now"}}))
        << c.name;
    const auto scripts = run.shell.evaluated_scripts();
    // Exactly one script when navigation is expected and none otherwise. The second member of the
    // pair holds the script text.
    ASSERT_EQ(scripts.size(), c.script ? 1u : 0u) << c.name;
    if (c.script) {
      EXPECT_EQ(scripts[0].second, *c.script) << c.name;
    }
    ASSERT_FALSE(log.records().empty());
    // The log line joins the title and body with an em dash. It is written before the notification
    // is sent.
    EXPECT_EQ(log.records()[0],
              (test::CapturedRecord{log::Level::Info, "fairwind_desktop::commands::notification_commands",
                                    "showing notification: Match ready \u2014 Round 2 \u2014 join now"}))
        << c.name;
  }
}

// A failing notify turns the whole answer into a rejection, prefixed "Notification error: ".
// Neither focus nor eval is attempted afterwards, but the log line written before sending is still
// there.
TEST_F(MatchNotification, AFailedNotificationIsTheAnswerAndNothingElseHappens) {
  open_main();
  h.shell.fail("notify", "the service is gone");
  test::CapturedLog log("info");
  EXPECT_EQ(h.text("show_match_notification", note("/matches/7")), "rejected: Notification error: the service is gone");
  EXPECT_EQ(window_ops(), std::vector<std::string>{"notify"});
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"showing notification: Match ready \u2014 Round 2 \u2014 join now"});
}

// Focus and eval failures are swallowed: the answer stays null, and both operations are still
// attempted in order.
TEST_F(MatchNotification, AFailedFocusOrNavigationIsNotTheAnswer) {
  open_main();
  h.shell.fail("focus", "no focus");
  h.shell.fail("eval", "no page");
  EXPECT_EQ(h.text("show_match_notification", note("/matches/7")), "null");
  EXPECT_EQ(window_ops(), (std::vector<std::string>{"notify", "focus main", "eval main"}));
}

// The arguments are checked before anything is shown, focused or logged. A missing title, a null
// body and a numeric matchUrl each reject with a message naming the field. A null matchUrl, by
// contrast, is accepted in the table test above.
TEST_F(MatchNotification, ATitleAndABodyAreRequired) {
  open_main();
  test::CapturedLog log;
  EXPECT_EQ(h.text("show_match_notification", {{"req", {{"body", "b"}}}}),
            "rejected: command show_match_notification: argument \"req\" is invalid: field \"title\" is missing");
  EXPECT_EQ(h.text("show_match_notification", {{"req", {{"title", "t"}, {"body", nullptr}}}}),
            "rejected: command show_match_notification: argument \"req\" is invalid: field \"body\": expected a text");
  EXPECT_EQ(
      h.text("show_match_notification", {{"req", {{"title", "t"}, {"body", "b"}, {"matchUrl", 3}}}}),
      "rejected: command show_match_notification: argument \"req\" is invalid: field \"matchUrl\": expected a text");
  EXPECT_TRUE(window_ops().empty());
  EXPECT_TRUE(log.records().empty());
}

// Addresses with no scheme are allowed, and so are http or https in any letter case. Leading
// spaces are skipped before the scheme is read. A scheme must start with a letter, so "7:30 pm"
// passes, but one letter is enough, so "c:/windows" is refused. Control characters, tabs and
// newlines inside or before "javascript:" do not hide it.
TEST(MayNavigateTo, OnlyRelativeAndWebAddresses) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"/matches/7", true},
      {"matches/7", true},
      {"?tab=bracket", true},
      {"#round-2", true},
      {"", true},
      {"//fairwind-cup.gg/matches/7", true},
      {"https://fairwind-cup.gg/matches/7", true},
      {"HTTP://127.0.0.1:3000/x", true},
      {"  https://fairwind-cup.gg/", true},
      {"7:30 pm", true},  // not a scheme: it starts with a digit
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"  javascript:alert(1)", false},
      {"\x01javascript:alert(1)", false},
      {"java\nscript:alert(1)", false},
      {"java\tscr\ript:alert(1)", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"vbscript:msgbox(1)", false},
      {"file:///etc/passwd", false},
      {"blob:https://fairwind-cup.gg/1", false},
      {"fairwind://localhost/index.html", false},
      {"c:/windows", false},
  };
  // dump() escapes the address, so control characters are readable in a failure message.
  for (const auto& c : cases) EXPECT_EQ(may_navigate_to(c.url), c.allowed) << json(c.url).dump();
}

// A JavaScript engine with a page whose location records what it is set to.
class ScriptEngine {
 public:
  // The prelude gives window.location an href whose setter appends each assignment to navigations.
  // Its getter returns the last value, or "about:blank" before any assignment. A test can then
  // count the assignments and read back exactly what text was assigned.
  ScriptEngine() : context_(jsc_context_new(), g_object_unref) {
    run(R"(
      var navigations = [];
      var window = { location: {} };
      Object.defineProperty(window.location, "href", {
        get() { return navigations.length ? navigations[navigations.length - 1] : "about:blank"; },
        set(value) { navigations.push(value); },
      });
    )");
  }

  // The completion value as a string, or "exception: <message>".
  std::string run(std::string_view code) {
    std::unique_ptr<JSCValue, decltype(&g_object_unref)> value(
        jsc_context_evaluate(context_.get(), code.data(), static_cast<gssize>(code.size())), g_object_unref);
    // jsc_context_evaluate reports a thrown error through the context, not through its return
    // value, so the context's pending exception is checked after every evaluation.
    if (JSCException* exception = jsc_context_get_exception(context_.get())) {
      std::string message = std::string("exception: ") + jsc_exception_get_message(exception);
      // Cleared so that the next run on the same engine is not reported as failing.
      jsc_context_clear_exception(context_.get());
      return message;
    }
    // jsc_value_to_string returns an allocated string released with g_free. A null result becomes
    // "".
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value.get()), g_free);
    return text ? text.get() : "";
  }

 private:
  std::unique_ptr<JSCContext, decltype(&g_object_unref)> context_;
};

// For every input, the generated script must contain only printable ASCII (0x20 to 0x7e), so
// quotes, backslashes, line breaks, U+2028/U+2029, NUL and non-ASCII text all have to be escaped.
// Running it must not throw or set globalThis.pwned, and it must make exactly one assignment equal
// to the input byte for byte.
TEST(NavigationScript, NavigatesToExactlyTheTextAndRunsNothingElse) {
  // The NUL case is built with an explicit length of 15, so the embedded \0 is kept instead of
  // ending the text.
  const std::string cases[] = {
      "https://fairwind-cup.gg/matches/7?tab=bracket&x=1#round-2",
      "it's a \"quoted\" address",
      "back\\slash\\",
      "line\nbreak\r\nand\ttab",
      "separators \u2028 and \u2029 end lines in older engines",
      "\"; globalThis.pwned = 1; \"",
      "'; globalThis.pwned = 1; '",
      "\\\"; globalThis.pwned = 1; //",
      "`${globalThis.pwned = 1}`",
      "</script><script>globalThis.pwned = 1</script>",
      std::string("nul \0 and \x01\x1f\x7f", 15),
      "Матч \U0001F3AE",
      "",
  };
  for (const auto& url : cases) {
    const std::string script = navigation_script(url);
    for (unsigned char c : script) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << script;

    // A fresh engine per input, so navigations starts empty.
    ScriptEngine engine;
    // rfind with position 0 tests only for the "exception: " prefix.
    EXPECT_EQ(engine.run(script).rfind("exception: ", 0), std::string::npos) << script;
    EXPECT_EQ(engine.run("typeof globalThis.pwned"), "undefined") << script;
    // Reading navigations back through JSON.stringify and json::parse lets control and non-ASCII
    // characters compare exactly with url.
    const auto navigations = json::parse(engine.run("JSON.stringify(navigations)"));
    ASSERT_EQ(navigations.size(), 1u) << script;
    EXPECT_EQ(navigations[0].get<std::string>(), url) << script;
  }
}

}  // namespace
}  // namespace fairwind
