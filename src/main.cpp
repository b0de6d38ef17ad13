#include "app/run_program.hpp"
#include "platform/linux/linux_shell.hpp"

int main() {
  fairwind::LinuxShellBuilder builder;
  fairwind::run_program(builder);
}
