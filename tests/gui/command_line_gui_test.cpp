// The real program's command line: --help and --version answer before
// anything loads, a wrong option ends with status 2, and the launch-at-login
// entry's --minimized starts the program as any start does.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fairwind/settings.hpp"
#include "gui_harness.hpp"
#include "program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::PageServer;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::Reports;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;
namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    static std::atomic<int> count{0};
    path = fs::temp_directory_path() / ("fairwind-cli-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::create_directories(path / "runtime");
    fs::permissions(path / "runtime", fs::perms::owner_all);
  }
  ~Folder() { fs::remove_all(path); }
  std::string read(const char* name) const {
    std::ifstream file(path / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

struct Answer {
  int status = -1;
  std::string out;
  std::string err;
  bool runtime_untouched = false;
};

// Runs the program with `args` and no display at all: a program that got as
// far as its windows would end with 101 and say so.
Answer run_without_display(const std::string& args) {
  Folder folder;
  const std::string command = "cd '" + folder.path.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" +
                              (folder.path / "runtime").string() + "' FAIRWIND_LOG=info timeout 20 '" + kProgram +
                              "' " + args + " >out 2>err; echo $?";
  Answer answer;
  answer.status = std::stoi(run_tool(command));
  answer.out = folder.read("out");
  answer.err = folder.read("err");
  answer.runtime_untouched = fs::is_empty(folder.path / "runtime");
  return answer;
}

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutStartingAnything) {
  const struct {
    const char* args;
    const char* output;
  } cases[] = {
      {"--version", "fairwind "},
      {"--help", "Usage: fairwind [OPTION]..."},
      {"-h --minimized", "Usage: fairwind [OPTION]..."},
  };
  for (const auto& c : cases) {
    const Answer answer = run_without_display(c.args);
    EXPECT_EQ(answer.status, 0) << c.args << "\n" << answer.err;
    EXPECT_TRUE(answer.out.starts_with(c.output)) << c.args << "\n" << answer.out;
    EXPECT_EQ(answer.err, "") << c.args;
    // The lock of the running copy was never claimed.
    EXPECT_TRUE(answer.runtime_untouched) << c.args;
  }
  EXPECT_EQ(run_without_display("--version").out, std::string("fairwind ") + fairwind::settings::version + "\n");
}

TEST(ProgramCommandLine, AnOptionItCannotFollowEndsWithStatusTwoAndSaysWhy) {
  for (const char* args : {"--frobnicate", "--log", "extra", "--version=2"}) {
    const Answer answer = run_without_display(args);
    EXPECT_EQ(answer.status, 2) << args;
    EXPECT_EQ(answer.out, "") << args;
    EXPECT_TRUE(answer.err.starts_with("fairwind: ")) << args << "\n" << answer.err;
    EXPECT_NE(answer.err.find("Try 'fairwind --help'"), std::string::npos) << args << "\n" << answer.err;
    EXPECT_TRUE(answer.runtime_untouched) << args;
  }
}

TEST(ProgramCommandLine, TheLogOptionReplacesTheVariable) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Folder folder;
  auto child = start_program(
      kProgram,
      {"XDG_CONFIG_HOME=" + (folder.path / "config").string(), "XDG_DATA_HOME=" + (folder.path / "data").string(),
       "XDG_CACHE_HOME=" + (folder.path / "cache").string(), "XDG_RUNTIME_DIR=" + (folder.path / "runtime").string(),
       "GDK_BACKEND=x11", "FAIRWIND_LOG=off", "FAIRWIND_LOG_STYLE=never"},
      {"--log", "info"});
  std::string seen;
  EXPECT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen;
  close(child.err);
}

// The sizes of the process's windows on screen, but for a tray icon an
// XEmbed tray has taken in.
struct Windows {
  std::vector<std::pair<int, int>> shown;
  bool tray_icon = false;
};
Windows windows_of(pid_t pid) {
  std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  Windows windows;
  for (unsigned long id = 0; ids >> id;) {
    if (run_tool("xprop -id " + std::to_string(id) + " _XEMBED_INFO").find(" = ") != std::string::npos) {
      windows.tray_icon = true;
    } else if (const auto info = fairwind::gui::window_info(id); info && info->viewable) {
      windows.shown.emplace_back(info->width, info->height);
    }
  }
  return windows;
}

std::string sizes(const Windows& windows) {
  std::string text;
  for (const auto& [width, height] : windows.shown) text += std::to_string(width) + "x" + std::to_string(height) + " ";
  return text;
}

// Started by the launch-at-login entry, the program starts as on any other
// start, even with a tray it could wait in: the loading window shows, then
// the main window takes its place.
TEST(ProgramCommandLine, ALaunchAtLoginStartShowsTheLoadingWindowAndThenTheMainWindow) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (run_tool("command -v trayer").empty()) GTEST_SKIP() << "no trayer to host the tray (scripts/install-deps.sh)";
  std::smatch port;
  const std::string origin = fairwind::settings::test_backend_origin;
  if (!std::regex_match(origin, port, std::regex(R"(http://127\.0\.0\.1:(\d+))")))
    GTEST_SKIP() << "the build's test back end " << origin << " is not served on this machine";
  fairwind::gui::WindowManager wm;
  fairwind::gui::TrayHost tray;
  ASSERT_TRUE(fairwind::gui::system_tray_running());
  Reports reports;
  PageServer back_end("127.0.0.1", reports, {}, std::stoi(port[1]));
  ASSERT_TRUE(back_end.listening()) << origin << " is not free: another test's back end holds it (run under the lock)";
  // The loading page waits until the loading window has been seen.
  back_end.hold();
  ProgramHome home("minimized");
  auto child = start_program(kProgram, home.env(), {"--minimized"});

  // The tray icon is made after the loading window: once it is in the tray,
  // a loading window that was going to show would be on screen.
  Windows windows;
  const bool loading_shown = eventually(
      [&] {
        windows = windows_of(child.pid);
        return windows.tray_icon && windows.shown == std::vector<std::pair<int, int>>{{400, 300}};
      },
      30s);
  back_end.release();
  EXPECT_TRUE(loading_shown) << "tray icon: " << windows.tray_icon << ", shown: " << sizes(windows);

  const auto main_ready = reports.wait_for("main:ready", 1, 60s);
  EXPECT_TRUE(main_ready) << reports.all();
  const bool main_shown = eventually(
      [&] {
        windows = windows_of(child.pid);
        return windows.shown == std::vector<std::pair<int, int>>{{1280, 800}};
      },
      30s);
  EXPECT_TRUE(main_shown) << "shown: " << sizes(windows);

  kill(child.pid, SIGTERM);
  const int code = wait_exit(child.pid, 20s);
  const std::string err = read_rest(child.err);
  close(child.err);
  EXPECT_EQ(code, 0) << err;
}

}  // namespace
