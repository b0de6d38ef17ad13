/*
 * Runs the program through posix_spawn in a new process group, with its standard output sent to
 * /dev/null and its standard error going into a pipe. A reader thread appends the pipe's data to
 * output_ under mutex_ and signals changed_, which is what wait_for_output waits on. wait_exit
 * reaps the child and caches the result in ended_ and exit_code_; those two fields are used only
 * from the test's thread and take no lock. The destructor kills the group, sets stop_reading_ and
 * joins the reader.
 */
#include "support/program_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace fairwind::test {

namespace {

// The test's variables, then `extra`; a later entry replaces an earlier one
// of the same name, so each name is given once.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  // The key keeps its '=' so that "PATH=" does not match "PATHX=". Example: inherited HOME=/root
  // followed by extra HOME=/tmp/h leaves a single HOME=/tmp/h at the end.
  std::vector<std::string> env;
  const auto add = [&env](const std::string& entry) {
    const auto key = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&key](const std::string& e) { return e.starts_with(key); });
    env.push_back(entry);
  };
  for (char** entry = environ; *entry != nullptr; ++entry) add(*entry);
  for (const auto& entry : extra) add(entry);
  return env;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::filesystem::path& executable, const std::vector<std::string>& environment) {
  int pipe_fds[2];
  // Both ends are close-on-exec. The dup2 copy on fd 2 loses the flag, so it is the only end the
  // program keeps.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 makes the child's pid its group id, so kill(-pid_) reaches the child and every
  // descendant that stays in the group.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  auto env = merged_environment(environment);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = executable.string();
  char* argv[] = {path.data(), nullptr};
  // Even when spawning fails, the reader below still starts; it sees end of file as soon as the
  // write end is closed.
  if (::posix_spawn(&pid_, path.c_str(), &actions, &attributes, argv, envp.data()) != 0) pid_ = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // The read end moves into the thread, which closes it when it stops.
  reader_ = std::thread([this, fd = pipe_fds[0]] { read_output(fd); });
}

ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    // The web engine's helper processes share the group and the pipe.
    ::kill(-pid_, SIGKILL);
    int status = 0;
    // Skips the wait when wait_exit has already reaped the child, and retries only when the wait
    // is interrupted.
    while (!ended_ && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Stops the reader within one 100 ms poll even if some process outside the group still holds
    // the write end.
    stop_reading_ = true;
  }
  if (reader_.joinable()) reader_.join();
}

void ProgramProcess::read_output(int fd) {
  char buffer[8192];
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_reading_) break;
    }
    pollfd ready{fd, POLLIN, 0};
    // A timeout loops back to check stop_reading_. A poll error falls through to read.
    if (::poll(&ready, 1, 100) == 0) continue;
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    output_.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  output_closed_ = true;
  changed_.notify_all();
}

std::string ProgramProcess::standard_error() const {
  std::lock_guard lock(mutex_);
  return output_;
}

// Waking also happens when the output closes, so the wait ends early once nothing more can arrive.
// The final find then reports whether the needle really appeared.
bool ProgramProcess::wait_for_output(const std::string& needle, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return output_.find(needle) != std::string::npos || output_closed_; }) &&
         output_.find(needle) != std::string::npos;
}

// Returns -1 when the program never started, and the cached code on later calls. Otherwise it
// checks every 20 ms. Example: exit(3) gives 3, and death by SIGTERM (15) gives 143.
int ProgramProcess::wait_exit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  if (ended_) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      ended_ = true;
      exit_code_ = -1;
      return exit_code_;
    }
    ::poll(nullptr, 0, 20);  // polling interval of the exit check
  }
  ended_ = true;
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_code_;
}

int ProgramProcess::terminate(std::chrono::milliseconds limit) {
  // SIGTERM goes to the main process only. If it is still running at the deadline, wait_exit kills
  // the whole group.
  if (pid_ > 0 && !ended_) ::kill(pid_, SIGTERM);
  return wait_exit(limit);
}

}  // namespace fairwind::test
