// The real program under a display: it starts, runs its loop and ends with
// code 0 when asked to (SIGTERM, as a session logout does).
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;

const std::string kProgram = std::string(FAIRWIND_BINARY_DIR) + "/fairwind";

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
