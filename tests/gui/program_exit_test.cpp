// The real program under a display: it starts, runs its loop and ends with
// code 0 when asked to (SIGTERM, as a session logout does).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::test::ProgramProcess;

const std::string kProgram = std::string(FAIRWIND_BINARY_DIR) + "/fairwind";

TEST(ProgramUnderDisplay, StartsRunsItsLoopAndEndsCleanlyWhenAsked) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  ProgramProcess program(kProgram, {"FAIRWIND_LOG=info", "FAIRWIND_LOG_STYLE=never"});
  ASSERT_TRUE(program.started());
  // The set-up step's first record shows the loop has started.
  ASSERT_TRUE(program.wait_for_output("Base URL: ", 30s)) << program.standard_error();
  EXPECT_EQ(program.terminate(20s), 0) << program.standard_error();
}

TEST(ProgramUnderDisplay, WithoutADisplayStartUpFailsWithStatus101) {
  ProgramProcess program(kProgram, {"DISPLAY=", "WAYLAND_DISPLAY="});
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.wait_for_output("error running Fairwind: ", 20s)) << program.standard_error();
  EXPECT_EQ(program.wait_exit(20s), 101) << program.standard_error();
}

}  // namespace
