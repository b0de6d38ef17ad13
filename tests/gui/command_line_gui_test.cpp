// The real program's command line: --help and --version answer before
// anything loads, a wrong option ends with status 2, and --hidden starts
// to the tray.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fairwind/settings.hpp"
#include "gui_harness.hpp"
#include "program_process.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::gui::wait_for_output;
namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    static std::atomic<int> count{0};
    path = fs::temp_directory_path() / ("fairwind-cli-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
    fs::create_directories(path / "runtime");
    fs::permissions(path / "runtime", fs::perms::owner_all);
  }
  ~Folder() { fs::remove_all(path); }
  std::string read(const char* name) const {
    std::ifstream file(path / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
};

struct Answer {
  int status = -1;
  std::string out;
  std::string err;
  bool runtime_untouched = false;
};

// Runs the program with `args` and no display at all: a program that got as
// far as its windows would end with 101 and say so.
Answer run_without_display(const std::string& args) {
  Folder folder;
  const std::string command = "cd '" + folder.path.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" +
                              (folder.path / "runtime").string() + "' FAIRWIND_LOG=info timeout 20 '" + kProgram +
                              "' " + args + " >out 2>err; echo $?";
  Answer answer;
  answer.status = std::stoi(run_tool(command));
  answer.out = folder.read("out");
  answer.err = folder.read("err");
  answer.runtime_untouched = fs::is_empty(folder.path / "runtime");
  return answer;
}

TEST(ProgramCommandLine, HelpAndVersionAnswerWithoutStartingAnything) {
  const struct {
    const char* args;
    const char* output;
  } cases[] = {
      {"--version", "fairwind "},
      {"--help", "Usage: fairwind [OPTION]..."},
      {"-h --hidden", "Usage: fairwind [OPTION]..."},
  };
  for (const auto& c : cases) {
    const Answer answer = run_without_display(c.args);
    EXPECT_EQ(answer.status, 0) << c.args << "\n" << answer.err;
    EXPECT_TRUE(answer.out.starts_with(c.output)) << c.args << "\n" << answer.out;
    EXPECT_EQ(answer.err, "") << c.args;
    // The lock of the running copy was never claimed.
    EXPECT_TRUE(answer.runtime_untouched) << c.args;
  }
  EXPECT_EQ(run_without_display("--version").out, std::string("fairwind ") + fairwind::settings::version + "\n");
}

TEST(ProgramCommandLine, AnOptionItCannotFollowEndsWithStatusTwoAndSaysWhy) {
  for (const char* args : {"--frobnicate", "--log", "extra", "--version=2"}) {
    const Answer answer = run_without_display(args);
    EXPECT_EQ(answer.status, 2) << args;
    EXPECT_EQ(answer.out, "") << args;
    EXPECT_TRUE(answer.err.starts_with("fairwind: ")) << args << "\n" << answer.err;
    EXPECT_NE(answer.err.find("Try 'fairwind --help'"), std::string::npos) << args << "\n" << answer.err;
    EXPECT_TRUE(answer.runtime_untouched) << args;
  }
}

TEST(ProgramCommandLine, TheLogOptionReplacesTheVariable) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Folder folder;
  auto child = start_program(
      kProgram,
      {"XDG_CONFIG_HOME=" + (folder.path / "config").string(), "XDG_DATA_HOME=" + (folder.path / "data").string(),
       "XDG_CACHE_HOME=" + (folder.path / "cache").string(), "XDG_RUNTIME_DIR=" + (folder.path / "runtime").string(),
       "GDK_BACKEND=x11", "FAIRWIND_LOG=off", "FAIRWIND_LOG_STYLE=never"},
      {"--log", "info"});
  std::string seen;
  EXPECT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen;
  close(child.err);
}

// Windows of the process on screen, but for a tray icon an XEmbed tray has
// taken in.
std::vector<unsigned long> shown_windows(pid_t pid) {
  std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  std::vector<unsigned long> shown;
  for (unsigned long id = 0; ids >> id;)
    if (run_tool("xprop -id " + std::to_string(id) + " _XEMBED_INFO").find(" = ") == std::string::npos)
      shown.push_back(id);
  return shown;
}

TEST(ProgramCommandLine, AHiddenStartWaitsInTheTrayUntilAskedForward) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (run_tool("command -v trayer").empty()) GTEST_SKIP() << "no trayer to host the tray (scripts/install-deps.sh)";
  fairwind::gui::WindowManager wm;
  fairwind::gui::TrayHost tray;
  ASSERT_TRUE(fairwind::gui::system_tray_running());
  Folder folder;
  const std::vector<std::string> env{"XDG_CONFIG_HOME=" + (folder.path / "config").string(),
                                     "XDG_DATA_HOME=" + (folder.path / "data").string(),
                                     "XDG_CACHE_HOME=" + (folder.path / "cache").string(),
                                     "XDG_RUNTIME_DIR=" + (folder.path / "runtime").string(),
                                     "GDK_BACKEND=x11",
                                     "FAIRWIND_LOG=info",
                                     "FAIRWIND_LOG_STYLE=never"};
  auto child = start_program(kProgram, env, {"--hidden"});
  std::string seen;
  ASSERT_TRUE(wait_for_output(child.err, seen, "Base URL: ", 30s)) << seen;
  // The tray icon is made after the loading window: once it is in the tray,
  // a window that was going to show by itself would be on screen.
  ASSERT_TRUE(eventually(
      [&] {
        std::istringstream ids(run_tool("xdotool search --onlyvisible --pid " + std::to_string(child.pid)));
        for (unsigned long id = 0; ids >> id;)
          if (run_tool("xprop -id " + std::to_string(id) + " _XEMBED_INFO").find(" = ") != std::string::npos)
            return true;
        return false;
      },
      30s));
  EXPECT_TRUE(shown_windows(child.pid).empty());
  EXPECT_FALSE(run_tool("xdotool search --pid " + std::to_string(child.pid)).empty()) << "no window was made";
  // Started to the tray, the program still keeps results it could not send.
  EXPECT_TRUE(fs::is_directory(folder.path / "data" / fairwind::settings::identifier / "results")) << seen;

  // A second start brings the waiting window forward.
  auto second = start_program(kProgram, env);
  EXPECT_EQ(wait_exit(second.pid, 20s), 0) << read_rest(second.err);
  close(second.err);
  EXPECT_TRUE(eventually([&] { return !shown_windows(child.pid).empty(); }, 20s));
  kill(child.pid, SIGTERM);
  EXPECT_EQ(wait_exit(child.pid, 20s), 0) << seen << read_rest(child.err);
  close(child.err);
}

}  // namespace
