// The real program under a display: it starts, runs its loop and ends with
// code 0 when asked to (SIGTERM, as a session logout does).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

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

TEST(ProgramUnderDisplay, StartsRunsItsLoopAndEndsCleanlyWhenAsked) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  auto child = start_program({"FAIRWIND_LOG=info", "FAIRWIND_LOG_STYLE=never"});
  std::string seen;
  // The set-up step's first record shows the loop has started.
  ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen;
  close(child.err);
}

TEST(ProgramUnderDisplay, WithoutADisplayStartUpFailsWithStatus101) {
  auto child = start_program({"DISPLAY=", "WAYLAND_DISPLAY="});
  std::string seen;
  EXPECT_TRUE(wait_for_output(child.err, seen, "error running Fairwind: ", 20s)) << seen;
  EXPECT_EQ(wait_exit(child.pid, 20s), 101) << seen;
  close(child.err);
}

}  // namespace
