// The watcher's overlay updates on the real Linux shell: the overlay window
// shows above the main window without taking clicks, tells its page the
// players, and hides again.
#include <gtk/gtk.h>

#include <algorithm>

#include "gui_harness.hpp"
#include "overlay/overlay_window.hpp"
#include "screen_capture.hpp"

namespace fairwind::gui {
namespace {

using OverlayWindowGuiTest = GuiTest;

TEST_F(OverlayWindowGuiTest, ShownForTheLoadingScreenClickThroughThenHidden) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    const unsigned long main = window_id(shell, "main");
    const unsigned long overlay = window_id(shell, "overlay");
    ASSERT_NE(overlay, 0u);
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    const auto main_info = *window_info(main);
    const auto click_main = [&] {
      run_tool("xdotool mousemove " + std::to_string(main_info.x + main_info.width / 2) + " " +
               std::to_string(main_info.y + main_info.height / 2) + " click 1");
    };
    const std::vector<OverlayPlayer> players = {{"Rival Main#NA1", "Rival Main#NA1", "CHAOS", 0},
                                                {"Smolder Fan#EUW", "smolder", "ORDER", 0}};

    // Called off the main thread, as the watcher does.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      update_overlay_window(shell, players, OverlayVisibility::Shown);
      ASSERT_TRUE(eventually([&] { return window_info(overlay) && window_info(overlay)->viewable; }));
      EXPECT_TRUE(eventually([&] {
        const auto state = wm_state(overlay);
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
      })) << wm_state(overlay);
      EXPECT_EQ(reports_.wait_for("overlay:players:", 2 * round - 1).value_or("none"),
                R"(overlay:players:{"players":[{"name":"Rival Main#NA1","team":"CHAOS","teamIndex":2},)"
                R"({"name":"smolder","team":"ORDER","teamIndex":2}],"visible":true})");
      click_main();
      EXPECT_TRUE(reports_.wait_for("main:clicked", round)) << reports_.all();
      EXPECT_EQ(reports_.count("overlay:clicked"), 0u);

      update_overlay_window(shell, {}, OverlayVisibility::Hidden);
      EXPECT_TRUE(eventually([&] { return window_info(overlay) && !window_info(overlay)->viewable; }));
      EXPECT_EQ(reports_.wait_for("overlay:players:", 2 * round).value_or("none"),
                R"(overlay:players:{"players":[],"visible":false})");
    }
  });
}

}  // namespace
}  // namespace fairwind::gui

namespace fairwind::gui {
namespace {

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
  Box grown(int by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
};

// The overlay page's names are yellow.
bool text_at(const Screenshot& s, int x, int y) {
  return s.at(x, y)[0] > 200 && s.at(x, y)[1] > 200 && s.at(x, y)[2] < 90;
}

// Pixels that differ between two screenshots, within `area` when given and
// outside `except` when given.
std::size_t changed(const Screenshot& a, const Screenshot& b, std::optional<Box> area = {},
                    std::optional<Box> except = {}) {
  std::size_t n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (area && !area->holds(x, y)) continue;
      if (except && except->holds(x, y)) continue;
      n += a.same_at(b, x, y) ? 0 : 1;
    }
  return n;
}

std::size_t text_pixels(const Screenshot& s, const Box& area) {
  std::size_t n = 0;
  for (int y = std::max(0, area.y0); y < std::min(s.height, area.y1); ++y)
    for (int x = std::max(0, area.x0); x < std::min(s.width, area.x1); ++x) n += text_at(s, x, y) ? 1 : 0;
  return n;
}

// The box the overlay page says its names take, from its n-th report.
std::optional<Box> drawn_box(Reports& reports, std::size_t occurrence) {
  const auto report = reports.wait_for("overlay:drawn:", occurrence);
  if (!report) return std::nullopt;
  const auto box = nlohmann::json::parse(report->substr(std::string_view("overlay:drawn:").size()), nullptr, false);
  if (!box.is_array() || box.size() != 4) return std::nullopt;
  return Box{box[0].get<int>(), box[1].get<int>(), box[2].get<int>(), box[3].get<int>()};
}

// A screenshot once two in a row agree: the windows have drawn.
std::optional<Screenshot> settled_screenshot(LinuxShell& shell, const std::string& name) {
  std::optional<Screenshot> last = screenshot(shell);
  test::eventually([&] {
    auto now = screenshot(shell);
    const bool same = now && last && now->rgb == last->rgb;
    last = std::move(now);
    return same;
  });
  return screenshot(shell, name);
}

const std::vector<OverlayPlayer> kLongNames = {{"Smolder Fan#EUW", "WWWWWWWWWWWWWW#EUW", "ORDER", 0},
                                               {"Rival Main#NA1", "MMMMMMMMMMMMMM#NA1", "CHAOS", 0}};
const std::vector<OverlayPlayer> kShortNames = {{"Smolder Fan#EUW", "i", "ORDER", 0},
                                                {"Rival Main#NA1", "l", "CHAOS", 0}};

// Without a compositor the X server has no alpha: the overlay must not paint
// the screen black. Only the panels its page paints show.
TEST_F(OverlayWindowGuiTest, WithoutACompositorOnlyThePanelsOfTheNamesShow) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    ASSERT_FALSE(composited(shell)) << "a compositor runs on the test's display";
    const unsigned long overlay = window_id(shell, "overlay");
    const auto before = settled_screenshot(shell, "no-compositor-before");
    ASSERT_TRUE(before);
    const auto screen = static_cast<std::size_t>(before->width) * before->height;

    update_overlay_window(shell, kLongNames, OverlayVisibility::Shown);
    ASSERT_TRUE(eventually([&] { return window_info(overlay) && window_info(overlay)->viewable; }));
    const auto names = drawn_box(reports_, 1);
    ASSERT_TRUE(names) << reports_.all();
    EXPECT_TRUE(eventually([&] {
      const auto now = screenshot(shell);
      return now && text_pixels(*now, *names) > 0;
    })) << "the names never showed";
    const auto shown = settled_screenshot(shell, "no-compositor-shown");
    ASSERT_TRUE(shown);
    EXPECT_LT(changed(*before, *shown), screen / 10) << "the overlay covers much of the screen";
    EXPECT_GT(text_pixels(*shown, *names), 0u);

    update_overlay_window(shell, {}, OverlayVisibility::Hidden);
    EXPECT_TRUE(eventually([&] {
      const auto now = screenshot(shell);
      return now && changed(*before, *now) == 0;
    })) << "the overlay left something behind";
  });
}

// With a compositor the overlay is see-through, and a names update leaves
// nothing of the old names under the new ones. The compositor starts while
// the program runs: the window follows it.
TEST_F(OverlayWindowGuiTest, WithACompositorANamesUpdateLeavesNoTraceOfTheOldNames) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    Compositor compositor;
    ASSERT_TRUE(eventually([&] { return composited(shell); })) << "xcompmgr did not start";
    const auto before = settled_screenshot(shell, "compositor-before");
    ASSERT_TRUE(before);

    update_overlay_window(shell, kLongNames, OverlayVisibility::Shown);
    const auto old_names = drawn_box(reports_, 1);
    ASSERT_TRUE(old_names) << reports_.all();
    EXPECT_TRUE(eventually([&] {
      const auto now = screenshot(shell);
      return now && text_pixels(*now, *old_names) > 0;
    })) << "the names never showed";
    const auto first = settled_screenshot(shell, "compositor-long-names");
    ASSERT_TRUE(first);
    // See-through: away from the names the screen is as it was.
    EXPECT_EQ(changed(*before, *first, std::nullopt, old_names->grown(8)), 0u);
    const Box old_area = old_names->grown(4);
    ASSERT_GT(changed(*before, *first, old_area), 0u);

    update_overlay_window(shell, kShortNames, OverlayVisibility::Shown);
    const auto new_names = drawn_box(reports_, 2);
    ASSERT_TRUE(new_names) << reports_.all();
    EXPECT_TRUE(eventually([&] {
      const auto now = screenshot(shell);
      return now && changed(*before, *now, old_area, new_names->grown(4)) == 0;
    })) << "the old names stay under the new ones";
    const auto second = settled_screenshot(shell, "compositor-short-names");
    ASSERT_TRUE(second);
    EXPECT_EQ(changed(*before, *second, old_area, new_names->grown(4)), 0u);
    EXPECT_GT(text_pixels(*second, *new_names), 0u);
  });
}

}  // namespace
}  // namespace fairwind::gui

namespace fairwind::gui {
namespace {

// "x, y, width, height" of the first desktop's work area, as the window
// manager publishes it.
std::optional<Box> work_area() {
  const std::string text = run_tool("xprop -root _NET_WORKAREA");
  int x = 0, y = 0, width = 0, height = 0;
  const auto at = text.find('=');
  if (at == std::string::npos || std::sscanf(text.c_str() + at + 1, " %d, %d, %d, %d", &x, &y, &width, &height) != 4)
    return std::nullopt;
  return Box{x, y, x + width, y + height};
}

// A desktop panel 40 pixels high along the bottom edge, which the window
// manager keeps clear of other windows (trayer with a fixed size).
struct BottomPanel : BackgroundProgram {
  BottomPanel()
      : BackgroundProgram({"trayer", "--edge", "bottom", "--widthtype", "pixel", "--width", "300", "--height", "40",
                           "--SetDockType", "true", "--SetPartialStrut", "true"}) {}
};

// A panel takes the bottom of the screen: the overlay covers what is left,
// not a fixed 1920x1080 that the panel would cut.
TEST_F(OverlayWindowGuiTest, CoversTheWorkAreaThatAPanelLeaves) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("overlay:listening")) << reports_.all();
    BottomPanel panel;
    ASSERT_TRUE(eventually([] { return work_area() && work_area()->y1 < 1080; })) << "the panel reserves no space";
    const auto area = *work_area();
    const unsigned long overlay = window_id(shell, "overlay");
    update_overlay_window(shell, kShortNames, OverlayVisibility::Shown);
    EXPECT_TRUE(eventually([&] {
      const auto info = window_info(overlay);
      return info && info->viewable && info->x == area.x0 && info->y == area.y0 && info->width == area.x1 - area.x0 &&
             info->height == area.y1 - area.y0;
    })) << "the overlay is not on the work area "
        << area.x0 << "," << area.y0 << " " << area.x1 - area.x0 << "x" << area.y1 - area.y0 << ", it is at "
        << window_info(overlay)->x << "," << window_info(overlay)->y << " " << window_info(overlay)->width << "x"
        << window_info(overlay)->height;
    update_overlay_window(shell, {}, OverlayVisibility::Hidden);
  });
}

}  // namespace
}  // namespace fairwind::gui
