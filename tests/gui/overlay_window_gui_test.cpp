// The watcher's overlay updates on the real Linux shell: the overlay window
// shows above the main window without taking clicks, tells its page the
// players, and hides again.
#include "gui_harness.hpp"
#include "overlay/overlay_window.hpp"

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
