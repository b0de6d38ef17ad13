// The real program on a Wayland display (Debian's weston, headless back end):
// it starts natively there and its windows reach the compositor, as the
// compositor's own scene graph shows. Skipped where weston is not installed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "gui_harness.hpp"
#include "program_process.hpp"
#include "weston.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;
using fairwind::gui::Weston;
namespace fs = std::filesystem;

// The sizes of the program's top-level windows in the scene graph: views
// whose title names the program's identifier, of process `pid`.
std::vector<std::string> program_windows(const std::string& scene, pid_t pid) {
  std::vector<std::string> sizes;
  const std::regex view("View \\d+ \\(role xdg_toplevel, PID " + std::to_string(pid) +
                        ",[^\\n]*of gg\\.fairwind-cup\\.app[^\\n]*\\n\\s*position: \\((-?\\d+), (-?\\d+)\\) -> "
                        "\\((-?\\d+), (-?\\d+)\\)");
  for (std::sregex_iterator it(scene.begin(), scene.end(), view), end; it != end; ++it) {
    const int width = std::stoi((*it)[3]) - std::stoi((*it)[1]);
    const int height = std::stoi((*it)[4]) - std::stoi((*it)[2]);
    sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
  }
  return sizes;
}

TEST(ProgramOnWayland, StartsNativelyAndItsLoadingWindowReachesTheCompositor) {
  if (run_tool("command -v weston-debug").empty()) GTEST_SKIP() << "no weston (scripts/install-deps.sh installs it)";
  ProgramHome home("wayland");
  Weston weston(home.path / "runtime", {});
  ASSERT_TRUE(weston.running()) << "weston did not start";
  auto child = start_program(
      kProgram,
      {"DISPLAY=", "WAYLAND_DISPLAY=" + weston.socket(), "GDK_BACKEND=wayland",
       "XDG_RUNTIME_DIR=" + (home.path / "runtime").string(), "XDG_CONFIG_HOME=" + (home.path / "config").string(),
       "XDG_DATA_HOME=" + (home.path / "data").string(), "XDG_CACHE_HOME=" + (home.path / "cache").string(),
       "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1", "FAIRWIND_LOG=", "FAIRWIND_LOG_STYLE=never"});
  std::vector<std::string> windows;
  EXPECT_TRUE(eventually(
      [&] {
        windows = program_windows(weston.scene(), child.pid);
        return windows == std::vector<std::string>{"400x300"};
      },
      30s))
      << weston.scene();
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0);
  const std::string err = read_rest(child.err);
  close(child.err);
  // Nothing of the program's own on standard error at the default level.
  // (The headless compositor has no seat: the web process, whose lines the
  // program cannot route, may say its keyboard is missing.)
  EXPECT_EQ(err.find("(gg.fairwind-cup.app:"), std::string::npos) << err;
}

}  // namespace
