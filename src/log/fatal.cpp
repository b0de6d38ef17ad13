/*
 * Ends the process on a fatal error: the log is flushed, then one line naming the current thread
 * goes to standard error and _exit skips atexit handlers and static destructors.
 */
#include "log/fatal.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "log/log.hpp"

namespace fairwind {

std::string current_thread_name() {
  char name[16] = {};
  // A failed lookup or an empty name gives "<unnamed>"; the first thread, whose id equals the
  // process id, is "main" whatever name it has.
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') return "<unnamed>";
  if (::getpid() == ::gettid()) return "main";
  return name;
}

void fatal_exit(std::string_view line) {
  log::flush();
  std::string text(line);
  text.push_back('\n');
  // One write, so the line is not interleaved with another thread's records.
  [[maybe_unused]] auto written = ::write(2, text.data(), text.size());
  ::_exit(kFatalExitCode);
}

void fatal_error(std::string_view message) {
  fatal_exit("thread '" + current_thread_name() + "' failed: " + std::string(message));
}

void context_creation_failed(std::string_view why) {
  fatal_error("the generated application context failed during creation: " + std::string(why));
}

}  // namespace fairwind
