// Folders that are not the player's own. A runtime folder open to everyone:
// the libraries the program starts keep their files in the folder that stands
// in for it, as the program does, so a link that another user put in the
// shared folder never has them write to a file of the player's. No private
// place for the web engine's data: the program does not start.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fairwind/settings.hpp"
#include "gui_harness.hpp"
#include "program_process.hpp"
#include "support/foreign_listener.hpp"
#include "update/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::wait_exit;
using fairwind::test::read_file;
namespace fs = std::filesystem;

// GLib's dconf keeps its settings' shared memory in the runtime folder: the
// first library of the program to write there.
TEST(SharedRuntimeFolder, ALinkAnotherUserPutThereIsNeverWrittenThrough) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  if (run_tool("ls /usr/lib/*/gio/modules/libdconfsettings.so 2>/dev/null").empty())
    GTEST_SKIP() << "no dconf settings back end (dconf-gsettings-backend) to write there";
  fairwind::gui::WindowManager wm;
  ProgramHome home("shared-runtime");
  const fs::path victim = home.path / "player-file";
  const std::string kept = "the player's own file";
  std::ofstream(victim) << kept;

  // Shared like /tmp; the other user's folder in it, with a link to the
  // player's file where dconf writes.
  const fs::path shared = home.path / "shared-runtime";
  fs::create_directories(shared / "dconf");
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(victim, shared / "dconf" / "user");
  for (const auto& theirs : {shared / "dconf", shared / "dconf" / "user"})
    ASSERT_EQ(::lchown(theirs.c_str(), fairwind::test::kThrowAwayUid, fairwind::test::kThrowAwayUid), 0) << theirs;

  std::vector<std::string> env = home.env();
  for (auto& entry : env)
    if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=" + shared.string();
  auto child = start_program(kProgram, env);
  // The folder that stands in for the shared one gets dconf's file.
  const fs::path standing_in = home.path / "cache" / fairwind::settings::identifier / "runtime";
  const bool dconf_started = eventually(
      [&] {
        std::error_code ignored;
        for (fs::recursive_directory_iterator it(standing_in, ignored), end; !ignored && it != end;
             it.increment(ignored))
          if (it->path().filename() == "user" && it->path().parent_path().filename() == "dconf") return true;
        return read_file(victim) != kept;
      },
      30s);
  ::kill(child.pid, SIGTERM);
  const int code = wait_exit(child.pid, 20s);
  const std::string err = read_rest(child.err);
  ::close(child.err);
  EXPECT_TRUE(dconf_started) << err;
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(read_file(victim), kept) << "written through the link in the shared runtime folder\n" << err;
  EXPECT_NE(err.find("XDG_RUNTIME_DIR is set to " + standing_in.string()), std::string::npos) << err;
}

// With the data folder and the home folder both open to everyone, the web
// app's tokens would have no place only the player can read.
TEST(SharedDataFolder, WithoutAPrivatePlaceForTheEnginesDataTheProgramDoesNotStart) {
  ProgramHome home("open-data");
  const fs::path open = home.path / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  std::vector<std::string> env = home.env();
  for (auto& entry : env) {
    if (entry.starts_with("HOME=")) entry = "HOME=" + open.string();
    if (entry.starts_with("XDG_DATA_HOME=")) entry = "XDG_DATA_HOME=" + (open / "data").string();
  }
  auto child = start_program(kProgram, env);
  const int code = wait_exit(child.pid, 30s);
  const std::string err = read_rest(child.err);
  ::close(child.err);
  EXPECT_EQ(code, 101) << err;
  EXPECT_NE(err.find("no private folder for the web engine's data: " + open.string() + " is writable by other users"),
            std::string::npos)
      << err;
}

}  // namespace
