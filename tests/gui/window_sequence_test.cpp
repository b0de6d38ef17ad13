#include "gui_harness.hpp"

namespace fairwind::gui {
namespace {

using WindowSequenceGuiTest = GuiTest;

// The OpenGL drivers this process has loaded, one a line.
std::string opengl_drivers_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::string found;
  for (std::string line; std::getline(maps, line);) {
    for (const char* driver : {"_dri.so", "libEGL_mesa", "libGLX_mesa", "libLLVM"}) {
      if (line.find(driver) != std::string::npos && found.find(driver) == std::string::npos)
        found += line.substr(line.rfind(' ') + 1) + "\n";
    }
  }
  return found;
}

// Whether the environment leaves the program's pages as bitmaps and its EGL
// drivers where the program looks (a user may ask otherwise).
bool pages_arrive_as_bitmaps() {
  const char* dmabuf = std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  return (dmabuf == nullptr || std::string_view(dmabuf) != "0") && std::getenv("GDK_GL") == nullptr &&
         std::getenv("__EGL_VENDOR_LIBRARY_DIRS") == nullptr && std::getenv("__EGL_VENDOR_LIBRARY_FILENAMES") == nullptr;
}

TEST_F(WindowSequenceGuiTest, ReadyPageOpensMainThenTheHiddenClickThroughOverlay) {
  run_program([&](LinuxShell& shell) {
    ASSERT_TRUE(reports_.wait_for("preloader:sent-ready")) << reports_.all();
    ASSERT_TRUE(reports_.wait_for("main:ready")) << reports_.all();

    ASSERT_TRUE(eventually([&] {
      return !on_main(shell, [&] { return shell.has_window("preloader"); }).value_or(true);
    })) << "the preloader did not close";
    const unsigned long main = window_id(shell, "main");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(eventually([&] { return window_info(main) && window_info(main)->viewable; }));
    const auto main_info = *window_info(main);
    EXPECT_EQ(main_info.width, 1280);
    EXPECT_EQ(main_info.height, 800);

    ASSERT_TRUE(eventually([&] { return on_main(shell, [&] { return shell.has_window("overlay"); }).value_or(false); }))
        << "no overlay";
    const unsigned long overlay = window_id(shell, "overlay");
    ASSERT_NE(overlay, 0u);
    auto overlay_info = window_info(overlay);
    ASSERT_TRUE(overlay_info);
    EXPECT_FALSE(overlay_info->viewable);
    EXPECT_EQ(overlay_info->depth, 32) << "the overlay has no alpha channel";
    const auto monitor = on_main(shell, [&] { return shell.current_monitor("main").value_or(std::nullopt); });
    ASSERT_TRUE(monitor && *monitor);
    EXPECT_EQ(overlay_info->width, static_cast<int>((*monitor)->width));
    EXPECT_EQ(overlay_info->height, static_cast<int>((*monitor)->height));

    // The watcher shows the overlay during a game's loading screen.
    ASSERT_TRUE(shell.show("overlay"));
    ASSERT_TRUE(eventually([&] { return window_info(overlay) && window_info(overlay)->viewable; }));
    ASSERT_TRUE(eventually([&] {
      const auto state = wm_state(overlay);
      return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
             state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << wm_state(overlay);
    overlay_info = window_info(overlay);
    EXPECT_EQ(overlay_info->x, 0);
    EXPECT_EQ(overlay_info->y, 0);
    EXPECT_EQ(wm_state(main).find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);

    // A click on the main window's spot goes through the overlay above it.
    const auto spot_x = std::to_string(main_info.x + main_info.width / 2);
    const auto spot_y = std::to_string(main_info.y + main_info.height / 2);
    run_tool("xdotool mousemove " + spot_x + " " + spot_y + " click 1");
    EXPECT_TRUE(reports_.wait_for("main:clicked")) << reports_.all();
    EXPECT_EQ(reports_.count("overlay:clicked"), 0u);

    // All of it drawn without an OpenGL driver in the program.
    if (pages_arrive_as_bitmaps()) {
      EXPECT_EQ(opengl_drivers_loaded(), "");
    }
  });
}

}  // namespace
}  // namespace fairwind::gui
