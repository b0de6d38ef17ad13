/*
 * Tests how the plug-in environment is worked out from the process's surroundings. It covers the
 * data folder taken from XDG and home values, and a program folder that no other user can read or
 * replace. It also covers the file to start again when running from an AppImage, and finding and
 * launching the running executable.
 */
#include "plugins/environment.hpp"

#include <chrono>
#include <thread>

#include "plugin_fixture.hpp"
#include "support/foreign_listener.hpp"

namespace fairwind::plugin_test {
namespace {

// An XDG value is used only when absolute; an empty, unset or relative one falls back to
// .local/share under an absolute home, and with no absolute home there is no folder.
TEST(EnvironmentTest, DataFolderComesFromAbsolutePathsOnly) {
  const struct {
    const char* xdg;
    const char* home;
    std::optional<fs::path> folder;
  } cases[] = {
      {"/data", "/home/u", fs::path("/data")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share")},
      {"", "/home/u", fs::path("/home/u/.local/share")},
      {"relative", "/home/u", fs::path("/home/u/.local/share")},
      {nullptr, "relative", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(data_home_from(c.xdg, c.home), c.folder) << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "");
}

// The program's data and settings (stores, results, window placements, the
// settings file) are kept only in a folder of the player's alone: a shared
// base folder, or a folder of the program's that another user made first
// there, gives way to the one under the home folder; with neither, nothing
// is kept rather than kept where others can read or replace it.
TEST(EnvironmentTest, TheProgramsFoldersAreThePlayersAlone) {
  TempFolder root;
  const fs::path shared = root.path() / "shared";
  const fs::path home = root.path() / "home";
  const fs::path homes = home / ".local" / "share" / "id.app";
  const struct {
    const char* what;
    // Set where arrange chowns a folder to another user, which needs root; such cases are skipped
    // otherwise.
    bool needs_root;
    std::function<void()> arrange;
    std::optional<fs::path> chosen;
  } cases[] = {
      {"the environment's folder, the player's", false, [] {}, shared / "id.app"},
      {"a shared base folder", false, [&] { fs::permissions(shared, fs::perms::all); }, homes},
      {"the program's folder made first by another user", true,
       [&] {
         // A world-writable sticky folder, as /tmp is, where another user's id.app folder can
         // already stand.
         fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory(shared / "id.app");
         fs::permissions(shared / "id.app", fs::perms::all);
         ASSERT_EQ(::chown((shared / "id.app").c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0);
       },
       homes},
      {"the home folder shared too", false,
       [&] {
         fs::permissions(shared, fs::perms::all);
         fs::permissions(home, fs::perms::all);
       },
       std::nullopt},
  };
  // Each case rebuilds both folders with owner-only modes, so arrange alone decides which one is
  // unsafe.
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(shared);
    fs::remove_all(home);
    fs::create_directories(shared);
    fs::create_directories(home);
    fs::permissions(shared, fs::perms::owner_all);
    fs::permissions(home, fs::perms::owner_all);
    c.arrange();
    // The third argument plays the environment's base folder and the fourth the home. The answer
    // is base/id.app when that is the player's alone, else home/.local/share/id.app, else nothing.
    const auto folder = private_program_folder("data", shared.c_str(), home.c_str(), fs::path(".local") / "share",
                                               "id.app");
    EXPECT_EQ(folder, c.chosen) << c.what;
    if (folder) {
      // Whichever folder is chosen must end up with owner-only permissions, 0700.
      EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
    }
  }
}

TEST(EnvironmentTest, AnAppImageIsStartedAgainRatherThanTheFileInsideIt) {
  // The executable's path inside the AppImage's mount, used whenever the AppImage value is unset,
  // empty or relative.
  const std::optional<fs::path> inside = fs::path("/tmp/.mount_fairw1/usr/bin/fairwind");
  const struct {
    const char* appimage;
    std::optional<fs::path> file;
  } cases[] = {
      {"/home/u/Apps/Fairwind.AppImage", fs::path("/home/u/Apps/Fairwind.AppImage")},
      {nullptr, inside},
      {"", inside},
      {"Fairwind.AppImage", inside},
  };
  for (const auto& c : cases)
    EXPECT_EQ(program_file_from(c.appimage, inside), c.file) << (c.appimage ? c.appimage : "");
}

TEST(EnvironmentTest, TheRunningProgramIsFoundAndAProgramStartsWithoutArguments) {
  // The running program is this test binary itself.
  const auto self = running_executable();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->filename(), "fairwind_plugins_tests");

  TempFolder folder;
  const fs::path script = folder.path() / "child.sh";
  const fs::path out = folder.path() / "arguments";
  // The script writes $#, the count of its arguments, through a .tmp file renamed into place, so
  // the poll never reads half a file.
  write_text(script, "#!/bin/sh\necho \"$#\" > \"" + out.string() + ".tmp\" && mv \"" + out.string() + ".tmp\" \"" +
                         out.string() + "\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_TRUE(launch_detached(script));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polling for the child's file, not a timed wait
  // launch_detached passes no arguments, so the script wrote 0.
  EXPECT_EQ(read_text(out), "0\n");

  // A missing file gives an error naming the path and the system's error text.
  const auto missing = launch_detached(folder.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "cannot start " + (folder.path() / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace fairwind::plugin_test
