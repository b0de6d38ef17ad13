// The real program as a child process: started with the test's environment
// plus the variables given, its standard error read on a thread of its own
// (so a talkative program never blocks on a full pipe) and kept for the test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fairwind::test {

class ProgramProcess {
 public:
  // `environment` holds "NAME=value" entries that replace or add to the
  // test's own variables. The program runs in a process group of its own.
  ProgramProcess(const std::filesystem::path& executable, const std::vector<std::string>& environment);
  // Ends a program still running (SIGKILL to its group) and stops the reader.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Everything written to standard error so far.
  std::string standard_error() const;
  // Waits until `needle` has appeared on standard error or the deadline passes.
  bool wait_for_output(const std::string& needle, std::chrono::milliseconds limit);

  // Waits for the program to end; its exit code, 128 + the signal that ended
  // it, or -1 when it still ran at the deadline (it is then killed).
  int wait_exit(std::chrono::milliseconds limit);
  // SIGTERM, as a session logout sends it, then wait_exit.
  int terminate(std::chrono::milliseconds limit);

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  int exit_code_ = -1;
  bool ended_ = false;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_closed_ = false;
  bool stop_reading_ = false;
  std::thread reader_;
};

}  // namespace fairwind::test
