// The overlay commands: the settings the pages keep in the shared state, and
// the overlay window made clickable or click-through on the main thread.
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// Checks that every captured record comes from the overlay commands at info level, so a record
// from anywhere else fails the test. Returns the messages in order.
std::vector<std::string> overlay_lines(const test::CapturedLog& log) {
  std::vector<std::string> out;
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.target, "fairwind_desktop::commands::overlay_commands");
    EXPECT_EQ(record.level, log::Level::Info);
    out.push_back(record.message);
  }
  return out;
}

TEST(OverlaySettingsCommands, StoreAndAnswerTheSettings) {
  const char* kOffsetError = "expected a whole number from -2147483648 to 2147483647";
  struct Case {
    const char* name;
    const char* command;
    json payload;
    std::string answer;
    const char* settings;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"offsets",
       "set_overlay_offsets",
       {{"offsetX", -20}, {"offsetY", 15}},
       "null",
       R"({"enabled":true,"offsetX":-20,"offsetY":15})",
       {"overlay offsets: (-20, 15)"}},
      {"extreme offsets",
       "set_overlay_offsets",
       {{"offsetX", -2147483648}, {"offsetY", 2147483647}},
       "null",
       R"({"enabled":true,"offsetX":-2147483648,"offsetY":2147483647})",
       {"overlay offsets: (-2147483648, 2147483647)"}},
      {"fractional offset",
       "set_overlay_offsets",
       {{"offsetX", 1.5}, {"offsetY", 0}},
       std::string("rejected: command set_overlay_offsets: argument \"offsetX\" is invalid: ") + kOffsetError,
       R"({"enabled":true,"offsetX":0,"offsetY":0})",
       {}},
      {"offset out of range",
       "set_overlay_offsets",
       {{"offsetX", 0}, {"offsetY", 3000000000}},
       std::string("rejected: command set_overlay_offsets: argument \"offsetY\" is invalid: ") + kOffsetError,
       R"({"enabled":true,"offsetX":0,"offsetY":0})",
       {}},
      {"one offset missing",
       "set_overlay_offsets",
       {{"offsetX", 3}},
       "rejected: command set_overlay_offsets: argument \"offsetY\" is missing",
       R"({"enabled":true,"offsetX":0,"offsetY":0})",
       {}},
      {"disabled",
       "set_overlay_enabled",
       {{"enabled", false}},
       "null",
       R"({"enabled":false,"offsetX":0,"offsetY":0})",
       {"overlay enabled: false"}},
      {"enabled not a bool",
       "set_overlay_enabled",
       {{"enabled", 0}},
       "rejected: command set_overlay_enabled: argument \"enabled\" is invalid: expected true or false",
       R"({"enabled":true,"offsetX":0,"offsetY":0})",
       {}},
  };
  for (const auto& c : cases) {
    test::CommandHarness h;
    WindowSettings overlay;
    overlay.label = "overlay";
    ASSERT_TRUE(h.shell.create_window(overlay));
    // Reading the settings before the command shows the defaults and also proves that the read
    // itself logs nothing, since capture starts only afterwards.
    EXPECT_EQ(h.text("get_overlay_settings"), R"({"enabled":true,"offsetX":0,"offsetY":0})") << c.name;
    test::CapturedLog log;
    EXPECT_EQ(h.text(c.command, c.payload), c.answer) << c.name;
    EXPECT_EQ(h.text("get_overlay_settings"), c.settings) << c.name;
    EXPECT_EQ(overlay_lines(log), c.log) << c.name;
    // The window itself is neither moved nor hidden.
    EXPECT_EQ(h.shell.journal(), std::vector<std::string>{"create_window overlay"}) << c.name;
    EXPECT_TRUE(h.shell.window("overlay")->visible) << c.name;
  }
}

// Clickable true shows the overlay and stops ignoring cursor events. False makes it ignore the
// cursor and leaves its visibility as it was. A failed show is ignored, but a failed cursor change
// becomes the answer and suppresses the log line. When posting to the main thread fails, the
// answer is "the program is closing" and the window stays as it was. With no overlay, the call
// rejects.
TEST(OverlayClickable, ActsOnTheOverlayWindowOnTheMainThread) {
  struct Case {
    const char* name;
    bool overlay_exists;
    bool visible_before;
    bool clickable;
    const char* failing_op;  // fails with "boom"
    std::string answer;
    bool visible_after;
    bool ignores_cursor_after;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"no overlay yet", false, false, true, "", "rejected: overlay window not found", false, false, {}},
      {"clickable shows a hidden overlay", true, false, true, "", "null", true, false, {"overlay clickable: true"}},
      {"click-through leaves it visible", true, true, false, "", "null", true, true, {"overlay clickable: false"}},
      {"click-through leaves it hidden", true, false, false, "", "null", false, true, {"overlay clickable: false"}},
      {"a failed show is ignored", true, false, true, "show", "null", false, false, {"overlay clickable: true"}},
      {"a failed cursor change is the answer",
       true,
       true,
       false,
       "set_ignore_cursor_events",
       "rejected: boom",
       true,
       false,
       {}},
      {"the program is closing", true, true, false, "post_main", "rejected: the program is closing", true, false, {}},
  };
  for (const auto& c : cases) {
    test::CommandHarness h;
    if (c.overlay_exists) {
      WindowSettings overlay;
      overlay.label = "overlay";
      overlay.visible = c.visible_before;
      ASSERT_TRUE(h.shell.create_window(overlay));
    }
    // *c.failing_op is the first character, so an empty name makes no operation fail.
    if (*c.failing_op) h.shell.fail(c.failing_op, "boom");
    test::CapturedLog log;
    EXPECT_EQ(h.text("set_overlay_clickable", {{"clickable", c.clickable}}), c.answer) << c.name;
    EXPECT_EQ(overlay_lines(log), c.log) << c.name;
    // The window state is read only in cases that created the overlay.
    if (c.overlay_exists) {
      EXPECT_EQ(h.shell.window("overlay")->visible, c.visible_after) << c.name;
      EXPECT_EQ(h.shell.window("overlay")->ignore_cursor_events, c.ignores_cursor_after) << c.name;
    }
  }
}

}  // namespace
}  // namespace fairwind
