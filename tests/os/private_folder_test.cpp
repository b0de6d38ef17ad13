// The program's runtime folder and the files in it: another user's folder, a
// folder open to others, links and FIFOs never make the program write where
// it should not, hang, or think another copy runs.
#include "os/private_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "os/file_descriptor.hpp"
#include "os/private_group.hpp"
#include "os/single_instance.hpp"
#include "support/foreign_listener.hpp"
#include "support/player_account.hpp"
#include "update/temp_dir.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

std::string content_of(const fs::path& path) {
  std::ostringstream out;
  out << std::ifstream(path).rdbuf();
  return out.str();
}

class RuntimeFolders : public ::testing::Test {
 protected:
  RuntimeFolders() {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }
  std::expected<RuntimeFolder, std::string> found() const {
    return private_runtime_folder(runtime_.c_str(), cache_.c_str(), "/nonexistent", "id.app");
  }
  fs::path fallback() const { return cache_ / "id.app" / "runtime"; }

  test::TempDir root_;
  fs::path runtime_ = root_.path() / "runtime";
  fs::path cache_ = root_.path() / "cache";
};

TEST_F(RuntimeFolders, OursInAPrivateRuntimeFolderElseAPrivateOneInTheCache) {
  const fs::path elsewhere = root_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const struct {
    std::string name;
    std::function<void()> arrange;
    bool in_runtime;
    std::string warning;  // part of it
  } cases[] = {
      {"a private runtime folder", [] {}, true, ""},
      {"ours made wider is narrowed",
       [&] {
         fs::create_directory(runtime_ / "id.app");
         fs::permissions(runtime_ / "id.app", fs::perms::all);
       },
       true, ""},
      {"a runtime folder open to all", [&] { fs::permissions(runtime_, fs::perms::all); }, false,
       "is open to other users"},
      {"ours is a link", [&] { fs::create_directory_symlink(elsewhere, runtime_ / "id.app"); }, false, "is a link"},
      {"ours is a file", [&] { std::ofstream(runtime_ / "id.app") << "x"; }, false, "is not a folder"},
      {"no runtime folder", [&] { fs::remove_all(runtime_); }, false, "cannot examine"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_.path() / "runtime");
    fs::remove_all(cache_);
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    c.arrange();
    const auto folder = found();
    ASSERT_TRUE(folder) << c.name << ": " << folder.error();
    EXPECT_EQ(folder->path, c.in_runtime ? runtime_ / "id.app" : fallback()) << c.name;
    EXPECT_EQ(folder->warning.has_value(), !c.in_runtime) << c.name;
    if (folder->warning) {
      EXPECT_NE(folder->warning->find(c.warning), std::string::npos) << *folder->warning;
    }
    EXPECT_EQ(fs::status(folder->path).permissions() & fs::perms::all, fs::perms::owner_all) << c.name;
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.name;
  }
}

// Without a runtime folder the cache folder ($XDG_CACHE_HOME, else
// ~/.cache) holds ours, as GLib does; with neither there is none.
TEST_F(RuntimeFolders, WithoutARuntimeFolderTheCacheFolderStandsIn) {
  const fs::path home = root_.path() / "home";
  fs::create_directories(home);
  const struct {
    const char* runtime;
    const char* cache;
    fs::path expected;
  } cases[] = {
      {nullptr, cache_.c_str(), fallback()},
      {"relative", nullptr, home / ".cache" / "id.app" / "runtime"},
  };
  for (const auto& c : cases) {
    const auto folder = private_runtime_folder(c.runtime, c.cache, home.c_str(), "id.app");
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->path, c.expected);
    EXPECT_EQ(folder->warning, "$XDG_RUNTIME_DIR is not set") << c.expected;
  }
  const auto none = private_runtime_folder(nullptr, nullptr, nullptr, "id.app");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "$XDG_RUNTIME_DIR is not set, and there is no cache folder");
}

// A cache folder that cannot be the player's (open to all, another user's,
// one that cannot be made) gives way to the home folder's: the libraries are
// then pointed there. With neither there is no runtime folder at all, never
// a shared one.
TEST_F(RuntimeFolders, ACacheFolderThatIsNotThePlayersGivesWayToTheHomeFolders) {
  const fs::path home = root_.path() / "home";
  const fs::path homes = home / ".cache" / "id.app" / "runtime";
  const struct {
    const char* what;
    bool needs_root;
    std::function<void()> arrange;
    fs::path cache;
    std::string passed_over;  // empty: none can stand in
  } cases[] = {
      {"a cache folder open to all", false, [&] { fs::permissions(cache_, fs::perms::all); }, cache_,
       "is writable by other users"},
      {"a cache folder that cannot be made", false, [&] { std::ofstream(root_.path() / "file") << "x"; },
       root_.path() / "file" / "cache", "cannot make " + (root_.path() / "file" / "cache").string()},
      {"another user's cache folder", true,
       [&] { ASSERT_EQ(::chown(cache_.c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0); }, cache_,
       "belongs to another user"},
      {"the home folder open to all too", false,
       [&] {
         fs::permissions(cache_, fs::perms::all);
         fs::permissions(home, fs::perms::all);
       },
       cache_, ""},
  };
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;
    fs::remove_all(cache_);
    fs::remove_all(home);
    fs::create_directories(cache_);
    fs::create_directories(home);
    fs::permissions(cache_, fs::perms::owner_all);
    fs::permissions(home, fs::perms::owner_all);
    c.arrange();
    const auto folder = private_runtime_folder(nullptr, c.cache.c_str(), home.c_str(), "id.app");
    if (c.passed_over.empty()) {
      ASSERT_FALSE(folder) << c.what;
      EXPECT_NE(folder.error().find("$XDG_RUNTIME_DIR is not set, and no folder in the cache folder can stand in"),
                std::string::npos)
          << folder.error();
      continue;
    }
    ASSERT_TRUE(folder) << c.what << ": " << folder.error();
    EXPECT_EQ(folder->path, homes) << c.what;
    EXPECT_EQ(fs::status(homes).permissions() & fs::perms::all, fs::perms::owner_all) << c.what;
    ASSERT_TRUE(folder->warning) << c.what;
    EXPECT_NE(folder->warning->find(c.passed_over), std::string::npos) << c.what << ": " << *folder->warning;
  }
}

// Another user who made (and locks) the program's folder in a shared runtime
// folder does not lock the player out: the folder is not used at all.
TEST_F(RuntimeFolders, AnotherUsersFolderNeverLocksThePlayerOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  const fs::path theirs = runtime_ / "id.app";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0);
  const FileDescriptor planted(::open((theirs / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  ASSERT_EQ(::fchown(planted.get(), test::kThrowAwayUid, test::kThrowAwayUid), 0);
  // Their lock, held by another open file description.
  ASSERT_EQ(::flock(planted.get(), LOCK_EX | LOCK_NB), 0);

  const auto claimed_there = SingleInstance::claim(theirs);
  ASSERT_FALSE(claimed_there);
  EXPECT_NE(claimed_there.error().find("belongs to another user"), std::string::npos) << claimed_there.error();

  const auto folder = found();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->path, fallback());
  auto claimed = SingleInstance::claim(folder->path);
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_TRUE((*claimed)->first());
}

TEST_F(RuntimeFolders, LinksAndFifosInOurFolderAreNeitherFollowedNorWaitedOn) {
  const auto folder = found();
  ASSERT_TRUE(folder) << folder.error();
  const fs::path victim = root_.path() / "victim";
  std::ofstream(victim) << "the player's file";

  fs::create_symlink(victim, folder->path / "instance.lock");
  auto through_link = SingleInstance::claim(folder->path);
  ASSERT_FALSE(through_link);
  fs::remove(folder->path / "instance.lock");

  ASSERT_EQ(::mkfifo((folder->path / "instance.lock").c_str(), 0600), 0);
  auto fifo = SingleInstance::claim(folder->path);
  ASSERT_FALSE(fifo);
  EXPECT_NE(fifo.error().find("is not a file of ours"), std::string::npos) << fifo.error();
  ASSERT_EQ(::mkfifo((folder->path / "picture.png").c_str(), 0600), 0);
  EXPECT_FALSE(open_private_file(folder->path / "picture.png", O_WRONLY, true));

  // A picture is written beside its name and renamed over it: a link planted
  // under the name is replaced, its target untouched.
  fs::create_symlink(victim, folder->path / "tray-icon.png");
  ASSERT_TRUE(write_private_file(folder->path, "tray-icon.png", "PNG"));
  EXPECT_FALSE(fs::is_symlink(folder->path / "tray-icon.png"));
  EXPECT_EQ(content_of(folder->path / "tray-icon.png"), "PNG");
  EXPECT_EQ(fs::status(folder->path / "tray-icon.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(content_of(victim), "the player's file");
}

// Peers that connect and say nothing do not keep a real second start from
// being heard.
TEST_F(RuntimeFolders, SilentPeersDoNotStopASecondStart) {
  const auto folder = found();
  ASSERT_TRUE(folder) << folder.error();
  auto first = SingleInstance::claim(folder->path);
  ASSERT_TRUE(first) << first.error();
  std::atomic<int> woken{0};
  (*first)->serve([&woken] { ++woken; });

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder->path / "instance.sock").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  std::vector<std::unique_ptr<FileDescriptor>> silent;
  for (int i = 0; i < 12; ++i) {
    silent.push_back(std::make_unique<FileDescriptor>(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    ASSERT_EQ(::connect(silent.back()->get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  auto later = SingleInstance::claim(folder->path);
  ASSERT_TRUE(later) << later.error();
  ASSERT_FALSE((*later)->first());
  const auto woke = (*later)->wake_first();
  EXPECT_TRUE(woke) << woke.error();
  EXPECT_EQ(woken.load(), 1);
}

// The web engine's folders: made private before the engine writes there,
// with their missing parents, and narrowed when an older start left them
// open to others.
TEST(PrivateFolders, TheWebEnginesFoldersAreTheUsersAlone) {
  test::TempDir root;
  const fs::path data = root.path() / "data" / "id.app" / "web-engine";
  ASSERT_TRUE(make_private_folders(data));
  for (const auto& folder : {data, data.parent_path(), data.parent_path().parent_path()})
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;

  const fs::path older = root.path() / "cache" / "web-engine";
  fs::create_directories(older);
  fs::permissions(older, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  ASSERT_TRUE(make_private_folders(older));
  EXPECT_EQ(fs::status(older).permissions() & fs::perms::all, fs::perms::owner_all);
}

// A path that nobody but root and the player can change: every folder on the
// way is root's or ours and closed to group and others, but for root's
// sticky folders above it such as /tmp, where others cannot rename what is
// not theirs.
TEST(ClosedPaths, EveryFolderOnTheWayIsClosedToOthers) {
  test::TempDir root;  // under /tmp: root's, with the sticky bit
  const fs::path above = root.path() / "above";
  const fs::path folder = above / "folder";
  const fs::path elsewhere = root.path() / "elsewhere";
  const struct {
    const char* what;
    std::function<void()> arrange;
    fs::path asked;
    std::string refusal;  // empty: closed
  } cases[] = {
      {"folders of ours closed to others", [] {}, folder, ""},
      {"a folder above open to all", [&] { fs::permissions(above, fs::perms::all); }, folder,
       "above is writable by other users"},
      {"a folder above another group may write",
       [&] {
         // Root can give it a group of nobody's; another user only one of
         // theirs, which may be their own private group.
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(above.c_str(), 0, test::kThrowAwayUid), 0);
         }
         fs::permissions(above, fs::perms::owner_all | fs::perms::group_all);
       },
       folder, ::geteuid() == 0 || !group_is_players_own(::getegid()) ? "above is writable by other users" : ""},
      {"the folder itself open to all, sticky",
       [&] { fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit); }, folder,
       "folder is writable by other users"},
      {"reached through a link", [&] { fs::create_directory_symlink(folder, elsewhere); }, elsewhere, ""},
      {"missing", [] {}, above / "missing", "cannot examine"},
  };
  for (const auto& c : cases) {
    fs::remove_all(above);
    fs::remove_all(elsewhere);
    fs::create_directories(folder);
    fs::permissions(above, fs::perms::owner_all);
    fs::permissions(folder, fs::perms::owner_all);
    c.arrange();
    const auto closed = closed_path(c.asked);
    if (c.refusal.empty()) {
      ASSERT_TRUE(closed) << c.what << ": " << closed.error();
      EXPECT_EQ(*closed, fs::canonical(folder)) << c.what;
    } else {
      ASSERT_FALSE(closed) << c.what;
      EXPECT_NE(closed.error().find(c.refusal), std::string::npos) << c.what << ": " << closed.error();
    }
  }
}

TEST(ClosedPaths, AFolderAboveOfAnotherUserIsNotClosed) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder of another user";
  test::TempDir root;
  const fs::path folder = root.path() / "theirs" / "ours";
  fs::create_directories(folder);
  ASSERT_EQ(::chown(folder.parent_path().c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0);
  const auto closed = closed_path(folder);
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().find("theirs belongs to another user"), std::string::npos) << closed.error();
}

// The first candidate that can be a private folder on a closed path; the
// ones passed over say why.
TEST(PrivateFolders, TheFirstCandidateOthersCannotReachIsChosen) {
  test::TempDir root;
  const fs::path shared = root.path() / "shared";
  fs::create_directories(shared);
  fs::permissions(shared, fs::perms::all);
  const fs::path home = root.path() / "home" / "id.app" / "web-engine";

  const auto chosen = first_private_folder({shared / "id.app" / "web-engine", home});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->path, fs::canonical(home));
  EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_EQ(chosen->passed_over.size(), 1u);
  EXPECT_NE(chosen->passed_over[0].find("shared is writable by other users"), std::string::npos)
      << chosen->passed_over[0];

  const auto none = first_private_folder({shared / "a", shared / "b"});
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().find("; "), std::string::npos) << none.error();
  EXPECT_FALSE(first_private_folder({}));

  if (::geteuid() != 0) return;
  // Made first by another user: never used, though its place is closed.
  const fs::path theirs = root.path() / "data" / "id.app" / "web-engine";
  fs::create_directories(theirs);
  fs::permissions(theirs, fs::perms::owner_all);
  ASSERT_EQ(::chown(theirs.c_str(), test::kThrowAwayUid, test::kThrowAwayUid), 0);
  const auto past_theirs = first_private_folder({theirs, home});
  ASSERT_TRUE(past_theirs) << past_theirs.error();
  EXPECT_EQ(past_theirs->path, fs::canonical(home));
  ASSERT_EQ(past_theirs->passed_over.size(), 1u);
  EXPECT_NE(past_theirs->passed_over[0].find("belongs to another user"), std::string::npos);
}

// Debian and Ubuntu give each account a group of its own: a folder that only
// that group may write besides its owner is the owner's alone. Any other
// group is somebody else's.
TEST(PrivateGroups, OnlyThePlayersOwnGroupIsThePlayers) {
  const AccountFacts player{"ana", 1000};
  const struct {
    const char* what;
    gid_t group;
    GroupFacts facts;
    bool players;
  } cases[] = {
      {"the player's own group", 1000, {"ana", {}, false}, true},
      {"the player listed as its member", 1000, {"ana", {"ana"}, false}, true},
      {"another member", 1000, {"ana", {"ana", "bo"}, false}, false},
      {"another account's primary group too", 1000, {"ana", {}, true}, false},
      {"named otherwise than the player", 1000, {"users", {}, false}, false},
      {"not the player's primary group", 100, {"ana", {}, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_players_own_group(player, c.group, c.facts), c.players) << c.what;
}

// The folders of an ordinary account made with the login umask 002: the
// program's folders below them are the player's, as long as nobody else is
// in the player's group. Checked as that account, in a child process that
// sees the account in its own copy of the user database.
TEST(PrivateGroups, FoldersOfAnAccountsOwnGroupAreTheAccounts) {
  if (!test::AccountDatabase::possible()) GTEST_SKIP() << "only root can take another user's id";
  test::TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const fs::path home = root.path() / "home";
  const fs::path data = home / ".local" / "share";
  const fs::path cache = home / ".cache";
  const struct {
    const char* what;
    test::PlayerAccount account;
    std::string refusal;  // empty: the player's
  } cases[] = {
      {"a group of the player's own", {.other_members = {}, .other_primary = {}}, ""},
      {"another member in the group", {.other_members = {"fwguest"}, .other_primary = {}}, "home is writable by other users"},
      {"another account's primary group", {.other_members = {}, .other_primary = {"fwguest"}}, "home is writable by other users"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    const test::AccountDatabase database(c.account, home);
    database.make_players_folders(home, data);
    database.make_players_folders(home, cache);
    const std::string answer = database.answer_as([&] {
      const auto chosen = first_private_folder({data / "id.app" / "web-engine"});
      const auto runtime = private_runtime_folder(nullptr, cache.c_str(), home.c_str(), "id.app");
      std::string said = chosen ? "" : chosen.error();
      if (!runtime) said += "|runtime: " + runtime.error();
      return said;
    });
    if (c.refusal.empty()) {
      EXPECT_EQ(answer, "") << c.what;
      struct stat info {};
      ASSERT_EQ(::stat((data / "id.app" / "web-engine").c_str(), &info), 0) << c.what;
      EXPECT_EQ(info.st_uid, c.account.uid) << c.what;
      EXPECT_EQ(info.st_mode & 0777, 0700u) << c.what;
    } else {
      EXPECT_NE(answer.find(c.refusal), std::string::npos) << c.what << ": " << answer;
      EXPECT_NE(answer.find("|runtime: "), std::string::npos) << c.what << ": " << answer;
    }
  }
}

}  // namespace
}  // namespace fairwind
