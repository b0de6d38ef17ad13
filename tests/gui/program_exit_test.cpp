// The real program under a display: it starts, runs its loop and ends with
// code 0 when asked to (SIGTERM, as a session logout does).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "gui_harness.hpp"
#include "program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;
using fairwind::gui::window_info;
namespace fs = std::filesystem;

const std::string kProgram = std::string(FAIRWIND_BINARY_DIR) + "/fairwind";

// A home of its own for each start: its settings, window states and the lock
// of the one running copy.
struct Home {
  fs::path path;
  Home() {
    static std::atomic<int> count{0};
    path = fs::temp_directory_path() / ("fairwind-exit-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::create_directories(path / "runtime");
    fs::permissions(path / "runtime", fs::perms::owner_all);
  }
  ~Home() { fs::remove_all(path); }
  std::vector<std::string> env(bool logging = true) const {
    std::vector<std::string> vars{"XDG_CONFIG_HOME=" + (path / "config").string(),
                                  "XDG_DATA_HOME=" + (path / "data").string(),
                                  "XDG_CACHE_HOME=" + (path / "cache").string(),
                                  "XDG_RUNTIME_DIR=" + (path / "runtime").string(),
                                  "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
                                  "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                  "LIBGL_ALWAYS_SOFTWARE=1",
                                  "NO_AT_BRIDGE=1",
                                  "GDK_BACKEND=x11",
                                  "FAIRWIND_LOG_STYLE=never"};
    vars.push_back(logging ? "FAIRWIND_LOG=info" : "FAIRWIND_LOG=");
    return vars;
  }
};

// A window of the process that is on screen, 0 while there is none.
unsigned long visible_window(pid_t pid) {
  std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  unsigned long id = 0;
  ids >> id;
  return id;
}

TEST(ProgramUnderDisplay, AQuitAtAnyMomentOfStartUpEndsWithZeroAndKeepsTheWindowStates) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  fairwind::gui::WindowManager wm;
  const struct {
    const char* moment;
    int signal;
  } moments[] = {{"set-up has run", SIGINT}, {"the preloader is on screen", SIGTERM}};
  for (const auto& m : moments) {
    Home home;
    auto child = start_program(kProgram, home.env());
    std::string seen;
    if (std::string(m.moment) == "set-up has run") {
      ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
    } else {
      ASSERT_TRUE(eventually([&] { return visible_window(child.pid) != 0; }, 30s));
    }
    kill(child.pid, m.signal);
    EXPECT_EQ(wait_exit(child.pid, 20s), 0) << m.moment << "\n" << seen << read_rest(child.err);
    close(child.err);
    if (std::string(m.moment) == "the preloader is on screen") {
      std::ifstream state(home.path / "config" / "gg.fairwind-cup.app" / ".window-state.json");
      std::stringstream text;
      text << state.rdbuf();
      EXPECT_NE(text.str().find("\"preloader\""), std::string::npos) << text.str();
    }
  }
}

TEST(ProgramUnderDisplay, ASecondStartBringsTheFirstForwardAndEndsWithZero) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  fairwind::gui::WindowManager wm;
  Home home;
  auto first = start_program(kProgram, home.env());
  unsigned long window = 0;
  ASSERT_TRUE(eventually([&] { return (window = visible_window(first.pid)) != 0; }, 30s));
  run_tool("xdotool windowminimize " + std::to_string(window));
  ASSERT_TRUE(eventually([&] { return window_info(window) && !window_info(window)->viewable; }));

  auto second = start_program(kProgram, home.env());
  EXPECT_EQ(wait_exit(second.pid, 20s), 0) << read_rest(second.err);
  close(second.err);
  EXPECT_TRUE(eventually([&] { return window_info(window) && window_info(window)->viewable; }))
      << "the first copy's window did not come forward";
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0) << "the first copy ended";

  // A copy that crashed leaves no lock: the next start runs.
  kill(first.pid, SIGKILL);
  waitpid(first.pid, nullptr, 0);
  close(first.err);
  auto next = start_program(kProgram, home.env());
  EXPECT_TRUE(eventually([&] { return visible_window(next.pid) != 0; }, 30s));
  kill(next.pid, SIGTERM);
  EXPECT_EQ(wait_exit(next.pid, 20s), 0);
  close(next.err);
}

// Not fixed yet: the tray indicator's stand-in for XEmbed trays makes GDK
// report a critical warning when the tray takes the icon in.
TEST(ProgramUnderDisplay, DISABLED_WithATrayHostStandardErrorHoldsNoForeignWarning) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  fairwind::gui::WindowManager wm;
  fairwind::gui::TrayHost tray;
  ASSERT_TRUE(fairwind::gui::system_tray_running());
  Home home;
  auto child = start_program(kProgram, home.env(false));
  // The tray icon is in the tray once a window of the program carries the
  // embedding information and is on screen.
  EXPECT_TRUE(eventually(
      [&] {
        std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(child.pid)));
        for (unsigned long id = 0; ids >> id;)
          if (run_tool("xprop -id " + std::to_string(id) + " _XEMBED_INFO").find(" = ") != std::string::npos)
            return true;
        return false;
      },
      30s));
  ASSERT_TRUE(eventually([&] { return visible_window(child.pid) != 0; }, 30s));
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0);
  const std::string err = read_rest(child.err);
  close(child.err);
  EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
  EXPECT_EQ(err.find("Gdk-"), std::string::npos) << err;
}

TEST(ProgramUnderDisplay, StartsRunsItsLoopAndEndsCleanlyWhenAsked) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  auto child = start_program(kProgram, {"FAIRWIND_LOG=info", "FAIRWIND_LOG_STYLE=never"});
  std::string seen;
  // The set-up step's first record shows the loop has started.
  ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen;
  close(child.err);
}

TEST(ProgramUnderDisplay, WithoutADisplayStartUpFailsWithStatus101) {
  auto child = start_program(kProgram, {"DISPLAY=", "WAYLAND_DISPLAY="});
  std::string seen;
  EXPECT_TRUE(wait_for_output(child.err, seen, "error running Fairwind: ", 20s)) << seen;
  EXPECT_EQ(wait_exit(child.pid, 20s), 101) << seen;
  close(child.err);
}

}  // namespace
