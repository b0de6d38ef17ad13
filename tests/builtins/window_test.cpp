/*
 * Tests the plugin:window command group, which serve answers from a HeadlessShell and a Screen.
 * The shell holds window settings, visibility and closing; the screen reports what is on the
 * display. FakeScreen keeps FakeWindow records in a map keyed by label. Each window() lookup
 * returns a View bound by reference to its map entry, so a command's reads and writes land in the
 * fixture's records. The fixture creates "main" and "overlay" in both shell and screen, and call
 * sends a command from a named page, "main" by default.
 */
#include "builtins/window.hpp"

#include <gtest/gtest.h>

#include <map>

#include "platform/headless/headless_shell.hpp"

namespace fairwind::window_group {
namespace {

using nlohmann::json;

// An empty client or frame stands for a window that has no place on the screen yet.
struct FakeWindow {
  std::string label;
  int scale = 1;
  std::optional<Area> client;
  std::optional<Area> frame;
  bool resizable = true;
  int maximize_toggles = 0;
  std::string title;
};

class FakeScreen final : public Screen {
 public:
  std::map<std::string, FakeWindow, std::less<>> windows;
  std::vector<Monitor> monitor_list;
  std::optional<Pointer> at;

  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows) labels.push_back(label);
    return labels;
  }
  std::vector<Monitor> monitors() const override { return monitor_list; }
  std::optional<Monitor> primary_monitor() const override {
    return monitor_list.empty() ? std::nullopt : std::optional(monitor_list.front());
  }
  std::optional<Pointer> pointer() const override { return at; }
  bool prefers_dark() const override { return true; }

  // The "window not found" text is passed back unchanged by commands, as the "preloader" check
  // shows.
  std::expected<std::unique_ptr<Window>, std::string> window(std::string_view label) override {
    const auto it = windows.find(label);
    if (it == windows.end()) return std::unexpected("window not found: " + std::string(label));
    return std::make_unique<View>(it->second);
  }

 private:
  // View refers to the FakeWindow in the map rather than holding its own copy, so it must not
  // outlive that entry. Only Resizable ever reports as set.
  class View final : public Window {
   public:
    explicit View(FakeWindow& w) : w_(w) {}
    const std::string& label() const override { return w_.label; }
    bool flag(Flag which) const override { return which == Flag::Resizable && w_.resizable; }
    int scale() const override { return w_.scale; }
    std::string title() const override { return w_.title; }
    void set_title(const std::string& title) override { w_.title = title; }
    std::optional<Monitor> monitor() const override { return std::nullopt; }
    std::optional<Area> client_area() const override { return w_.client; }
    std::optional<Area> frame() const override { return w_.frame; }
    void maximize() override {}
    void minimize() override {}
    void toggle_maximized() override { ++w_.maximize_toggles; }
    Status start_dragging() override { return std::unexpected("no mouse button is down"); }

   private:
    FakeWindow& w_;
  };
};

class WindowGroup : public ::testing::Test {
 protected:
  WindowGroup() {
    for (const char* label : {"main", "overlay"}) {
      WindowSettings settings;
      settings.label = label;
      EXPECT_TRUE(shell.create_window(settings));
      screen.windows[label].label = label;
    }
  }

  Answer call(std::string command, const json& args = json::object(), std::string page = "main") {
    const PageCaller caller{page, page, "https://fairwind-cup.gg/", true};
    const std::string key = "plugin:window|" + command;
    return serve(BuiltinCall{caller, key, command, args}, shell, screen);
  }

  HeadlessShell shell;
  FakeScreen screen;
};

// With no label, or a null one, a command targets the caller's own window. Inner size comes out in
// physical pixels: 800 by 600 at scale 2 gives 1600 by 1200.
TEST_F(WindowGroup, ACallIsAboutTheCallersWindowUnlessItNamesAnother) {
  screen.windows["main"].scale = 2;
  screen.windows["main"].client = Area{10, 20, 800, 600};
  screen.windows["overlay"].client = Area{1, 2, 3, 4};
  EXPECT_EQ(call("inner_size"), json({{"width", 1600}, {"height", 1200}}));
  EXPECT_EQ(call("inner_position", {{"label", "overlay"}}), json({{"x", 1}, {"y", 2}}));
  EXPECT_EQ(call("inner_position", {{"label", nullptr}}, "overlay"), json({{"x", 1}, {"y", 2}}));
  EXPECT_EQ(call("title", {{"label", "preloader"}}), Answer(std::unexpected("window not found: preloader")));
  // A window that is not on the screen has no position or size yet.
  EXPECT_EQ(call("outer_size"),
            Answer(std::unexpected("command plugin:window|outer_size failed: main has no window on the screen")));
}

// 1921 physical pixels at scale 2 is 960.5 logical, rounded up to 961, and 1080 gives exactly 540.
// Sizes outside 1 to 65535 are refused and leave the earlier size in place.
TEST_F(WindowGroup, SizesArePhysicalPixelsRoundedUpToLogicalOnes) {
  screen.windows["overlay"].scale = 2;
  EXPECT_EQ(call("set_size", {{"width", 1921}, {"height", 1080}}, "overlay"), json(nullptr));
  ASSERT_TRUE(shell.window("overlay"));
  EXPECT_EQ(shell.window("overlay")->settings.inner_size, (LogicalSize{961, 540}));

  for (const json& args : {json{{"width", 0}, {"height", 10}}, json{{"width", 10}, {"height", 65536}}}) {
    const auto answer = call("set_size", args, "overlay");
    ASSERT_FALSE(answer) << args;
    EXPECT_NE(answer.error().find("expected physical pixels from 1 to 65535"), std::string::npos) << answer.error();
  }
  EXPECT_EQ(shell.window("overlay")->settings.inner_size, (LogicalSize{961, 540}));
}

// Closing "main" keeps it in the shell, only hidden. "overlay" is still present right after its
// close call and gone only after shell.run_main().
TEST_F(WindowGroup, ClosingTheMainWindowOnlyHidesIt) {
  ASSERT_TRUE(shell.show("main"));
  EXPECT_EQ(call("close"), json(nullptr));
  EXPECT_TRUE(shell.has_window("main"));
  EXPECT_FALSE(shell.window("main")->visible);

  // Another window closes once its page has been answered.
  EXPECT_EQ(call("close", json::object(), "overlay"), json(nullptr));
  EXPECT_TRUE(shell.has_window("overlay"));
  shell.run_main();
  EXPECT_FALSE(shell.has_window("overlay"));
}

// Monitor areas are stored in logical units and scaled on output. The left monitor's 960 by 540 at
// factor 2 becomes 1920 by 1080, and its work area at y 30 becomes y 60. A monitor's right edge is
// excluded, so x 1919.5 is on the left one and x 1920 on the unnamed one, whose name answers null.
// x -1 lies on none, which answers null. The pointer at 5,6 with scale 2 gives 10,12.
TEST_F(WindowGroup, MonitorsAndThePointerAreInPhysicalPixels) {
  screen.monitor_list = {Monitor{"left", {0, 0, 960, 540}, {0, 30, 960, 510}, 2},
                         Monitor{std::nullopt, {960, 0, 1920, 1080}, {960, 0, 1920, 1080}, 1}};
  const json left{{"name", "left"},
                  {"position", {{"x", 0}, {"y", 0}}},
                  {"size", {{"width", 1920}, {"height", 1080}}},
                  {"workArea", {{"position", {{"x", 0}, {"y", 60}}}, {"size", {{"width", 1920}, {"height", 1020}}}}},
                  {"scaleFactor", 2.0}};
  EXPECT_EQ(call("primary_monitor"), left);
  EXPECT_EQ(call("monitor_from_point", {{"x", 1919.5}, {"y", 0}}), left);
  EXPECT_EQ((*call("monitor_from_point", {{"x", 1920}, {"y", 0}}))["name"], json(nullptr));
  EXPECT_EQ(call("monitor_from_point", {{"x", -1}, {"y", 0}}), json(nullptr));
  EXPECT_EQ(call("available_monitors")->size(), 2u);

  EXPECT_EQ(call("cursor_position"),
            Answer(std::unexpected("command plugin:window|cursor_position failed: there is no pointer")));
  screen.at = Pointer{5, 6, 2};
  EXPECT_EQ(call("cursor_position"), json({{"x", 10}, {"y", 12}}));
}

// Each table command is called with a shared set of arguments. It may fail, but never with "not
// available", which is kept for names outside the table such as set_position. The table must also
// stay sorted by name.
TEST_F(WindowGroup, EveryCommandOfTheTableIsServedAndNoOther) {
  ASSERT_FALSE(kWindowGroup.commands.empty());
  for (const PageCommand& command : kWindowGroup.commands) {
    const auto answer =
        call(std::string(command.name), {{"x", 1}, {"y", 1}, {"value", true}, {"width", 1}, {"height", 1}});
    if (!answer) {
      EXPECT_NE(answer.error(), "command plugin:window|" + std::string(command.name) + " is not available");
    }
  }
  EXPECT_EQ(call("set_position"), Answer(std::unexpected("command plugin:window|set_position is not available")));
  EXPECT_TRUE(std::ranges::is_sorted(kWindowGroup.commands, {}, &PageCommand::name));
}

}  // namespace
}  // namespace fairwind::window_group
