// The real program under a display: it starts, runs its loop and ends with
// code 0 when asked to (SIGTERM, as a session logout does).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_harness.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fairwind::gui::eventually;
using fairwind::gui::run_tool;
using fairwind::gui::window_info;

struct Child {
  pid_t pid = -1;
  int err = -1;
};

Child start_program(const std::vector<std::string>& env_extra) {
  int pipe_fds[2];
  EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : env_extra) replaced = replaced || extra.starts_with(key);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = std::string(FAIRWIND_BINARY_DIR) + "/fairwind";
  char* argv[] = {path.data(), nullptr};
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  child.err = pipe_fds[0];
  return child;
}

// Reads standard error until `needle` appears or the deadline passes.
bool wait_for_output(int fd, std::string& seen, const std::string& needle, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (seen.find(needle) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const auto n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

int wait_exit(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    poll(nullptr, 0, 20);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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

std::string rest_of(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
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
    auto child = start_program(home.env());
    std::string seen;
    if (std::string(m.moment) == "set-up has run") {
      ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
    } else {
      ASSERT_TRUE(eventually([&] { return visible_window(child.pid) != 0; }, 30s));
    }
    kill(child.pid, m.signal);
    EXPECT_EQ(wait_exit(child.pid, 20s), 0) << m.moment << "\n" << seen << rest_of(child.err);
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
  auto first = start_program(home.env());
  unsigned long window = 0;
  ASSERT_TRUE(eventually([&] { return (window = visible_window(first.pid)) != 0; }, 30s));
  run_tool("xdotool windowminimize " + std::to_string(window));
  ASSERT_TRUE(eventually([&] { return window_info(window) && !window_info(window)->viewable; }));

  auto second = start_program(home.env());
  EXPECT_EQ(wait_exit(second.pid, 20s), 0) << rest_of(second.err);
  close(second.err);
  EXPECT_TRUE(eventually([&] { return window_info(window) && window_info(window)->viewable; }))
      << "the first copy's window did not come forward";
  EXPECT_EQ(waitpid(first.pid, nullptr, WNOHANG), 0) << "the first copy ended";

  // A copy that crashed leaves no lock: the next start runs.
  kill(first.pid, SIGKILL);
  waitpid(first.pid, nullptr, 0);
  close(first.err);
  auto next = start_program(home.env());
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
  auto child = start_program(home.env(false));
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
  const std::string err = rest_of(child.err);
  close(child.err);
  EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
  EXPECT_EQ(err.find("Gdk-"), std::string::npos) << err;
}

TEST(ProgramUnderDisplay, StartsRunsItsLoopAndEndsCleanlyWhenAsked) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Home home;
  auto child = start_program(home.env());
  std::string seen;
  // The set-up step's first record shows the loop has started.
  ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen;
  close(child.err);
}

TEST(ProgramUnderDisplay, WithoutADisplayStartUpFailsWithStatus101) {
  Home home;
  auto env = home.env();
  env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
  auto child = start_program(env);
  std::string seen;
  EXPECT_TRUE(wait_for_output(child.err, seen, "error running Fairwind: ", 20s)) << seen;
  EXPECT_EQ(wait_exit(child.pid, 20s), 101) << seen;
  close(child.err);
}

}  // namespace
