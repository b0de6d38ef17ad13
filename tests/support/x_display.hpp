// Helpers for tests that run windows on the test's X display (Xvfb in CI):
// X tools called as programs, a window manager, and polling a condition.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fairwind::test {

using namespace std::chrono_literals;

// Runs a shell command and answers what it wrote to standard output.
inline std::string run_tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Polls `condition` until it holds or the deadline passes.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);  // polling interval of the condition, not a wait for a result
  }
}

// A program the test runs beside it on the display (a window manager, a
// panel, a compositor): started at once, ended with SIGTERM and reaped when
// the object goes.
class BackgroundProgram {
 public:
  explicit BackgroundProgram(std::vector<std::string> argv) : argv_(std::move(argv)) {
    // Built before the fork: the child only calls exec.
    std::vector<char*> args;
    for (auto& arg : argv_) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
  }
  ~BackgroundProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

 private:
  std::vector<std::string> argv_;
  pid_t pid_ = -1;
};

// Starts openbox on the test's display unless a window manager runs there.
class WindowManager {
 public:
  WindowManager() {
    if (running()) return;
    openbox_.emplace(std::vector<std::string>{"openbox", "--sm-disable"});
    eventually([] { return running(); }, 10s);
  }

  // The root window keeps the check window's id after a window manager has
  // gone (an earlier test's): only a check window that exists counts.
  static bool running() {
    const std::string root = run_tool("xprop -root _NET_SUPPORTING_WM_CHECK");
    const auto at = root.find("window id # ");
    if (at == std::string::npos) return false;
    const auto start = at + 12;
    const std::string id = root.substr(start, root.find_first_of(" \n", start) - start);
    return run_tool("xprop -id " + id + " _NET_SUPPORTING_WM_CHECK").find("window id # ") != std::string::npos;
  }

 private:
  std::optional<BackgroundProgram> openbox_;
};

struct WindowInfo {
  int x = 0, y = 0, width = 0, height = 0, depth = 0;
  bool viewable = false;
};

inline std::optional<WindowInfo> window_info(unsigned long id) {
  if (id == 0) return std::nullopt;
  const std::string text = run_tool("xwininfo -id " + std::to_string(id));
  if (text.empty()) return std::nullopt;
  auto number = [&](const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
  };
  WindowInfo info;
  info.x = number("Absolute upper-left X:");
  info.y = number("Absolute upper-left Y:");
  info.width = number("Width:");
  info.height = number("Height:");
  info.depth = number("Depth:");
  info.viewable = text.find("IsViewable") != std::string::npos;
  return info;
}

// The _NET_WM_STATE atoms of a window, as xprop prints them.
inline std::string wm_state(unsigned long id) { return run_tool("xprop -id " + std::to_string(id) + " _NET_WM_STATE"); }

}  // namespace fairwind::test
