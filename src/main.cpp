#include <sys/stat.h>

#include "app/run_program.hpp"
#include "platform/linux/linux_shell.hpp"

namespace {

// Runs before the shared libraries' own start-up code: the web engine's
// starts a thread there, before main, and a quit signal that thread could
// take would end the process on the spot. Threads inherit the blocked set.
// Every file the program and its web engine's processes make is the
// user's alone (the engine's databases hold the web app's tokens).
void block_quit_signals_first(int, char**, char**) {
  ::umask(077);
  fairwind::block_quit_signals();
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const block_quit_signals_entry)(int, char**,
                                                                                     char**) = block_quit_signals_first;

}  // namespace

int main() {
  fairwind::LinuxShellBuilder builder;
  fairwind::run_program(builder);
}
