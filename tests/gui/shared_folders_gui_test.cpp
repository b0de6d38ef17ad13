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
#include "support/player_account.hpp"
#include "update/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using fairwind::gui::eventually;
using fairwind::gui::kProgram;
using fairwind::gui::ProgramHome;
using fairwind::gui::read_rest;
using fairwind::gui::run_tool;
using fairwind::gui::start_program;
using fairwind::gui::start_program_as;
using fairwind::gui::wait_for_output;
using fairwind::gui::wait_exit;
using fairwind::test::read_file;
namespace fs = std::filesystem;

// GLib's dconf keeps its settings' shared memory in the runtime folder (or,
// without one, in the cache folder): the first library of the program to
// write there. Whatever folders the session names, the libraries get a
// private one before they start, never a folder another user can change.
TEST(SharedRuntimeFolder, ALinkAnotherUserPutThereIsNeverWrittenThrough) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make files of another user";
  if (run_tool("ls /usr/lib/*/gio/modules/libdconfsettings.so 2>/dev/null").empty())
    GTEST_SKIP() << "no dconf settings back end (dconf-gsettings-backend) to write there";
  fairwind::gui::WindowManager wm;
  enum class Place { Private, Unset, SharedSticky, Theirs, Unmakeable };
  const struct {
    const char* what;
    Place runtime;
    Place cache;
  } cases[] = {
      {"a shared runtime folder", Place::SharedSticky, Place::Private},
      {"no runtime folder and another user's cache folder", Place::Unset, Place::Theirs},
      {"both folders another user's", Place::Theirs, Place::Theirs},
      {"a shared runtime folder and a cache folder that cannot be made", Place::SharedSticky, Place::Unmakeable},
  };
  for (const auto& c : cases) {
    ProgramHome home("shared-runtime");
    const fs::path victim = home.path / "player-file";
    const std::string kept = "the player's own file";
    std::ofstream(victim) << kept;
    const fs::path file = home.path / "a-file";
    std::ofstream(file) << "not a folder";

    // A folder of `place`, with the other user's link to the player's file
    // where dconf writes.
    const auto folder = [&](Place place, const std::string& name) -> std::string {
      const fs::path made = home.path / name;
      switch (place) {
        case Place::Private: return made.string();
        case Place::Unset: return "";
        case Place::Unmakeable: return (file / name).string();
        case Place::SharedSticky:
        case Place::Theirs: break;
      }
      fs::create_directories(made / "dconf");
      fs::create_symlink(victim, made / "dconf" / "user");
      for (const auto& theirs : {made / "dconf", made / "dconf" / "user"})
        EXPECT_EQ(::lchown(theirs.c_str(), fairwind::test::kThrowAwayUid, fairwind::test::kThrowAwayUid), 0);
      if (place == Place::SharedSticky) {
        fs::permissions(made, fs::perms::all | fs::perms::sticky_bit);
      } else {
        EXPECT_EQ(::chown(made.c_str(), fairwind::test::kThrowAwayUid, fairwind::test::kThrowAwayUid), 0);
      }
      return made.string();
    };
    const std::string runtime = folder(c.runtime, "their-runtime");
    const std::string cache = folder(c.cache, "their-cache");

    std::vector<std::string> env = home.env();
    for (auto& entry : env) {
      if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=" + runtime;
      if (entry.starts_with("XDG_CACHE_HOME=") && c.cache != Place::Private) entry = "XDG_CACHE_HOME=" + cache;
    }
    auto child = start_program(kProgram, env);
    // The folder that stands in: the cache folder's when it is the player's,
    // else the home folder's.
    const fs::path standing_in = (c.cache == Place::Private ? home.path / "cache" : home.path / ".cache") /
                                 fairwind::settings::identifier / "runtime";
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
    EXPECT_TRUE(dconf_started) << c.what << "\n" << err;
    EXPECT_EQ(code, 0) << c.what << "\n" << err;
    EXPECT_EQ(read_file(victim), kept) << c.what << ": written through another user's link\n" << err;
    EXPECT_NE(err.find("XDG_RUNTIME_DIR is set to " + standing_in.string()), std::string::npos) << c.what << "\n"
                                                                                              << err;
  }
}

// With no folder at all that could be the libraries' private runtime folder
// the program does not start, and says why.
TEST(SharedRuntimeFolder, WithoutAPrivateRuntimeFolderTheProgramDoesNotStart) {
  ProgramHome home("no-runtime");
  const fs::path open = home.path / "open";
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  std::vector<std::string> env = home.env();
  for (auto& entry : env) {
    if (entry.starts_with("HOME=")) entry = "HOME=" + open.string();
    if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=";
    if (entry.starts_with("XDG_CACHE_HOME=")) entry = "XDG_CACHE_HOME=" + (open / "cache").string();
  }
  auto child = start_program(kProgram, env);
  const int code = wait_exit(child.pid, 30s);
  const std::string err = read_rest(child.err);
  ::close(child.err);
  EXPECT_EQ(code, 101) << err;
  EXPECT_NE(err.find("error running Fairwind: no private runtime folder: $XDG_RUNTIME_DIR is not set, and no folder "
                     "in the cache folder can stand in: " +
                     open.string() + " is writable by other users"),
            std::string::npos)
      << err;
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

// An ordinary Debian or Ubuntu account: a group of the player's own and the
// login umask 002, so ~/.local, ~/.local/share and ~/.cache are rwxrwxr-x.
// The program starts and keeps its files there, the player's alone; once
// somebody else is in that group, those folders are no longer the player's
// and it refuses them.
TEST(OrdinaryAccount, TheProgramStartsInFoldersOfThePlayersOwnGroup) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  if (!fairwind::test::AccountDatabase::possible()) GTEST_SKIP() << "only root can start the program as another user";
  fairwind::gui::WindowManager wm;
  ProgramHome base("ordinary-account");
  fs::permissions(base.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const fs::path home = base.path / "home";
  const std::string id = fairwind::settings::identifier;
  const struct {
    const char* what;
    fairwind::test::PlayerAccount account;
    bool starts;
  } cases[] = {
      {"the player's own group", {.other_members = {}, .other_primary = {}}, true},
      {"another member in the group", {.other_members = {"fwguest"}, .other_primary = {}}, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    const fairwind::test::AccountDatabase database(c.account, home);
    for (const auto& folder : {home / ".local" / "share", home / ".cache", home / ".config"})
      database.make_players_folders(home, folder);
    const fs::path runtime = home / "runtime";
    fs::create_directory(runtime);
    ASSERT_EQ(::chown(runtime.c_str(), c.account.uid, c.account.gid), 0);
    fs::permissions(runtime, fs::perms::owner_all);

    std::vector<std::string> env = base.env();
    for (auto& entry : env) {
      if (entry.starts_with("HOME=")) entry = "HOME=" + home.string();
      if (entry.starts_with("XDG_RUNTIME_DIR=")) entry = "XDG_RUNTIME_DIR=" + runtime.string();
      // The defaults below the home folder, as on a desktop that sets none.
      for (const char* variable : {"XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME="})
        if (entry.starts_with(variable)) entry = variable;
    }
    // The display lets in whoever holds its cookie: the player gets a copy.
    if (const char* cookie = std::getenv("XAUTHORITY"); cookie != nullptr && fs::exists(cookie)) {
      const fs::path copy = home / ".Xauthority";
      fs::copy_file(cookie, copy, fs::copy_options::overwrite_existing);
      ASSERT_EQ(::chown(copy.c_str(), c.account.uid, c.account.gid), 0);
      env.push_back("XAUTHORITY=" + copy.string());
    }

    auto child = start_program_as([&database] { return database.enter(); }, kProgram, env);
    std::string seen;
    if (c.starts) {
      EXPECT_TRUE(wait_for_output(child.err, seen, "the offline page shows", 60s)) << c.what << "\n" << seen;
      ::kill(child.pid, SIGTERM);
      EXPECT_EQ(wait_exit(child.pid, 20s), 0) << c.what;
      seen += read_rest(child.err);
      for (const auto& kept : {home / ".local" / "share" / id / "web-engine", home / ".cache" / id / "web-engine"}) {
        struct stat info {};
        ASSERT_EQ(::stat(kept.c_str(), &info), 0) << kept << "\n" << seen;
        EXPECT_EQ(info.st_uid, c.account.uid) << kept;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << kept;
      }
      EXPECT_EQ(seen.find("is writable by other users"), std::string::npos) << seen;
    } else {
      const int code = wait_exit(child.pid, 30s);
      seen += read_rest(child.err);
      EXPECT_EQ(code, 101) << c.what << "\n" << seen;
      EXPECT_NE(seen.find("no private folder for the web engine's data: " + home.string() +
                          " is writable by other users"),
                std::string::npos)
          << c.what << "\n" << seen;
    }
    ::close(child.err);
  }
}

}  // namespace
