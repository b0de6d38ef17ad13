#include "app/run_program.hpp"
#include "platform/linux/linux_shell.hpp"

int main() {
  // Before anything else, and so before any thread exists.
  fairwind::block_quit_signals();
  fairwind::LinuxShellBuilder builder;
  fairwind::run_program(builder);
}
