// Starts the real program as a child process, reads its standard error and
// waits for its exit, each with a deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fairwind/settings.hpp"
#include "support/x_display.hpp"

extern char** environ;

namespace fairwind::gui {

// The program this build made.
inline const std::string kProgram = std::string(FAIRWIND_BINARY_DIR) + "/fairwind";

// The port of the compiled-in test back end when the program loads its pages
// from this machine (http://127.0.0.1:PORT), where a test can serve them.
inline std::optional<int> test_back_end_port() {
  std::smatch port;
  const std::string origin = settings::test_backend_origin;
  if (!std::regex_match(origin, port, std::regex(R"(http://127\.0\.0\.1:(\d+))"))) return std::nullopt;
  return std::stoi(port[1]);
}

// A home of its own for each start of the real program: its settings, window
// states, the web engine's files and the lock of the one running copy.
struct ProgramHome {
  std::filesystem::path path;
  explicit ProgramHome(std::string_view name) {
    static std::atomic<int> count{0};
    path = std::filesystem::temp_directory_path() /
           ("fairwind-" + std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(path / "runtime");
    std::filesystem::permissions(path / "runtime", std::filesystem::perms::owner_all);
  }
  ~ProgramHome() {
    // The web engine's helper processes may still be closing their files.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  // The program's folders in this home, the web engine as a virtual display
  // needs it, and the program's log at info (or none).
  std::vector<std::string> env(bool logging = true) const {
    return {"HOME=" + path.string(),
            "XDG_CONFIG_HOME=" + (path / "config").string(),
            "XDG_DATA_HOME=" + (path / "data").string(),
            "XDG_CACHE_HOME=" + (path / "cache").string(),
            "XDG_RUNTIME_DIR=" + (path / "runtime").string(),
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1",
            "WEBKIT_DISABLE_COMPOSITING_MODE=1",
            "LIBGL_ALWAYS_SOFTWARE=1",
            "NO_AT_BRIDGE=1",
            "GDK_BACKEND=x11",
            "FAIRWIND_LOG_STYLE=never",
            logging ? "FAIRWIND_LOG=info" : "FAIRWIND_LOG="};
  }
};

struct Child {
  pid_t pid = -1;
  int err = -1;  // read end of the child's standard error
};

// This process's environment with the `env_extra` entries ("NAME=value")
// replacing or adding variables.
inline std::vector<std::string> child_environment(const std::vector<std::string>& env_extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto key = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& extra : env_extra) replaced = replaced || extra.starts_with(key);
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  return env;
}

// Runs `path` with `args` in this process's environment, with the
// `env_extra` entries ("NAME=value") replacing or adding variables.
inline Child start_program(const std::string& path, const std::vector<std::string>& env_extra,
                           std::vector<std::string> args = {}) {
  int pipe_fds[2];
  EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<std::string> env = child_environment(env_extra);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  std::vector<char*> argv{program.data()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  child.err = pipe_fds[0];
  return child;
}

// start_program as another account: `enter` runs in the child after fork
// (only calls safe there) and the program starts only when it answers true;
// otherwise the child ends with status 127.
template <typename Enter>
inline Child start_program_as(Enter enter, const std::string& path, const std::vector<std::string>& env_extra) {
  int pipe_fds[2];
  EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
  std::vector<std::string> env = child_environment(env_extra);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  Child child;
  child.pid = fork();
  EXPECT_GE(child.pid, 0);
  if (child.pid == 0) {
    dup2(pipe_fds[1], 2);
    if (enter()) execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  child.err = pipe_fds[0];
  return child;
}

// How often `needle` is in `text`.
inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Reads standard error until `needle` appears (`times` times) or the deadline
// passes.
inline bool wait_for_output(int fd, std::string& seen, const std::string& needle, std::chrono::seconds limit,
                            std::size_t times = 1) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + limit;
  while (occurrences(seen, needle) < times) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left <= milliseconds(0)) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    const auto n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// What is left to read on `fd` once the child has ended.
inline std::string read_rest(int fd) {
  std::string rest;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) rest.append(buf, static_cast<std::size_t>(n));
  return rest;
}

// The exit code (128 + signal for a killed child), or -1 when the child had to
// be killed at the deadline.
inline int wait_exit(pid_t pid, std::chrono::seconds limit) {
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

// The program started for a test on the compiled-in test back end's origin,
// ended with SIGTERM once the test is done with it or fails on the way.
class ProgramRun {
 public:
  ProgramRun(const ProgramHome& home, std::vector<std::string> args = {})
      : child_(start_program(kProgram, home.env(), std::move(args))) {}
  ~ProgramRun() { (void)stop(); }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  // Reads its standard error until `needle` has appeared `times` times.
  bool wait_for(const std::string& needle, std::chrono::seconds limit, std::size_t times = 1) {
    return wait_for_output(child_.err, err_, needle, limit, times);
  }
  // Ends it; its exit code (-1 when it had to be killed).
  int stop() {
    if (child_.pid <= 0) return code_;
    kill(child_.pid, SIGTERM);
    code_ = wait_exit(child_.pid, std::chrono::seconds(20));
    err_ += read_rest(child_.err);
    close(child_.err);
    child_.pid = -1;
    return code_;
  }
  // What it wrote to standard error so far.
  const std::string& err() const { return err_; }

 private:
  Child child_;
  std::string err_;
  int code_ = -1;
};

// Tests of the real program on the compiled-in test back end, which they
// serve themselves on its fixed loopback port, under a window manager. CTest
// runs suites named "...OnTestBackEnd" under the end-to-end tests' lock.
class OnTestBackEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    const auto port = test_back_end_port();
    if (!port) GTEST_SKIP() << "the build's test back end " << settings::test_backend_origin << " is not on this machine";
    port_ = *port;
    wm_.emplace();
  }

  int port_ = 0;

 private:
  std::optional<test::WindowManager> wm_;
};

}  // namespace fairwind::gui
