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
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "gui_harness.hpp"
#include "program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::Child;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;
using fairwind::gui::window_info;
namespace fs = std::filesystem;

// A window of the process that is on screen, 0 while there is none.
unsigned long visible_window(pid_t pid) {
  std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  unsigned long id = 0;
  ids >> id;
  return id;
}

// A line of /proc/<pid>/status ("SigBlk:", "Threads:"), empty once the
// process has gone.
std::string status_line(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return line.substr(key.size());
  return {};
}

// Whether the process's main thread holds SIGTERM and SIGINT blocked.
bool quit_signals_blocked(pid_t pid) {
  const std::string mask = status_line(pid, "SigBlk:");
  if (mask.empty()) return false;
  const auto bits = std::stoull(mask, nullptr, 16);
  const auto bit = [](int signal) { return 1ULL << (signal - 1); };
  return (bits & bit(SIGTERM)) != 0 && (bits & bit(SIGINT)) != 0;
}

// Start-up moments from the first one the program can own on. Between exec
// and that moment the dynamic loader maps and links the libraries; no code of
// any program runs before that is done, so a quit signal then has the
// system's default action. The program blocks the quit signals as the first
// code of its own runs, before the libraries' start-up code (the web engine
// starts a thread there); the first moment is polled closely, as the loop
// takes the signals over soon after.
TEST(ProgramUnderDisplay, AQuitAtAnyMomentOfStartUpEndsWithZeroAndKeepsTheWindowStates) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  fairwind::gui::WindowManager wm;
  enum class Moment { SignalsBlocked, ThreadsRun, WindowMade, SetUpRan, PreloaderShown };
  const struct {
    const char* name;
    Moment moment;
    int signal;
  } moments[] = {
      {"the quit signals are blocked", Moment::SignalsBlocked, SIGTERM},
      {"the quit signals are blocked (Ctrl+C)", Moment::SignalsBlocked, SIGINT},
      {"the program's threads run", Moment::ThreadsRun, SIGTERM},
      {"a window exists", Moment::WindowMade, SIGINT},
      {"set-up has run", Moment::SetUpRan, SIGINT},
      {"the preloader is on screen", Moment::PreloaderShown, SIGTERM},
  };
  for (const auto& m : moments) {
    ProgramHome home("exit");
    auto child = start_program(kProgram, home.env());
    // A moment that never comes leaves no program running.
    const std::unique_ptr<Child, void (*)(Child*)> reaper(&child, [](Child* c) {
      if (waitpid(c->pid, nullptr, WNOHANG) == 0) {
        kill(c->pid, SIGKILL);
        waitpid(c->pid, nullptr, 0);
      }
    });
    std::string seen;
    switch (m.moment) {
      case Moment::SignalsBlocked: {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!quit_signals_blocked(child.pid) && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(200us);  // polling interval of the condition
        ASSERT_TRUE(quit_signals_blocked(child.pid)) << m.name;
        break;
      }
      case Moment::ThreadsRun:
        ASSERT_TRUE(eventually(
            [&] {
              const std::string threads = status_line(child.pid, "Threads:");
              return !threads.empty() && std::stoi(threads) >= 4;
            },
            20s))
            << m.name;
        break;
      case Moment::WindowMade:
        ASSERT_TRUE(
            eventually([&] { return !run_tool("xdotool search --pid " + std::to_string(child.pid)).empty(); }, 30s))
            << m.name;
        break;
      case Moment::SetUpRan: ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen; break;
      case Moment::PreloaderShown: ASSERT_TRUE(eventually([&] { return visible_window(child.pid) != 0; }, 30s)); break;
    }
    kill(child.pid, m.signal);
    EXPECT_EQ(wait_exit(child.pid, 20s), 0) << "quit when " << m.name << "\n" << seen << read_rest(child.err);
    close(child.err);
    if (m.moment == Moment::PreloaderShown) {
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
  ProgramHome home("exit");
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

// The window of the process that an XEmbed tray has taken in and shows, 0
// while there is none.
unsigned long embedded_icon(pid_t pid) {
  std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  for (unsigned long id = 0; ids >> id;)
    if (run_tool("xprop -id " + std::to_string(id) + " _XEMBED_INFO").find(" = ") != std::string::npos) return id;
  return 0;
}

// GTK's warnings about the tray icon come while the tray takes the icon in,
// and not at every start: a few starts in a row show them.
TEST(ProgramUnderDisplay, WithATrayHostStandardErrorHoldsNoForeignWarning) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (run_tool("command -v trayer").empty()) GTEST_SKIP() << "no trayer to host the tray (scripts/install-deps.sh)";
  fairwind::gui::WindowManager wm;
  fairwind::gui::TrayHost tray;
  ASSERT_TRUE(fairwind::gui::system_tray_running());
  for (int start = 1; start <= 3; ++start) {
    ProgramHome home("exit");
    auto child = start_program(kProgram, home.env(false));
    EXPECT_TRUE(eventually([&] { return embedded_icon(child.pid) != 0; }, 30s)) << "start " << start;
    ASSERT_TRUE(eventually([&] { return visible_window(child.pid) != 0; }, 30s));
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_exit(child.pid, 20s), 0);
    const std::string err = read_rest(child.err);
    close(child.err);
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << "start " << start << ":\n" << err;
    EXPECT_EQ(err.find("Gdk-"), std::string::npos) << "start " << start << ":\n" << err;
    if (HasFailure()) break;
  }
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
