// Lockfile discovery over a process list held in memory and lockfiles in a
// temporary folder. The real /proc scan with a running client process is
// exercised in the lcu_e2e suite.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "lcu/connector.hpp"
#include "support/log_capture.hpp"
#include "support/player_account.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kOtherUid = 61771;

class ListedProcesses final : public ProcessList {
 public:
  std::vector<ProcessInfo> processes;
  std::set<std::uint32_t> running;
  std::map<std::uint32_t, ProcessOrigin> origins;
  mutable int searches = 0;

  std::vector<ProcessInfo> snapshot() const override {
    ++searches;
    return processes;
  }
  bool is_running(std::uint32_t pid) const override { return running.contains(pid); }
  std::optional<ProcessInfo> running_process(std::uint32_t pid) const override {
    const auto found = std::ranges::find(processes, pid, &ProcessInfo::pid);
    if (found == processes.end() || !running.contains(pid)) return std::nullopt;
    return *found;
  }
  std::optional<ProcessOrigin> origin_of(std::uint32_t pid) const override {
    const auto found = origins.find(pid);
    if (found == origins.end()) return std::nullopt;
    return found->second;
  }
};

class Discovery : public ::testing::Test {
 public:
  Discovery() {
    std::string pattern = (fs::temp_directory_path() / "fairwind-discovery-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Process ids only count where the lockfile's id is a process of this
    // system; on Linux a client is known by its process name.
    processes_->running = {100, 200, 300, 400};
  }
  ~Discovery() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A file at root/<relative> holding a lockfile line for this port.
  fs::path lockfile(const fs::path& relative, std::uint16_t port, std::uint32_t pid = 100) const {
    return write(relative, "LeagueClient:" + std::to_string(pid) + ":" + std::to_string(port) + ":pw:https");
  }
  fs::path write(const fs::path& relative, std::string_view content) const {
    const auto path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The kernel's name is the executable's, cut to 15 bytes, unless given.
  void add_process(std::string name, std::optional<fs::path> relative_exe, std::uint32_t pid = 100,
                   std::optional<std::string> short_name = std::nullopt, std::uint32_t uid = ::geteuid()) {
    std::optional<fs::path> exe;
    if (relative_exe) exe = root_ / *relative_exe;
    std::string kernel_name = short_name.value_or(name.substr(0, 15));
    processes_->processes.push_back({pid, std::move(name), std::move(exe), std::move(kernel_name), uid, pid * 10});
  }
  // A Wine prefix at root/<relative> whose drive C: is its drive_c folder.
  fs::path prefix(const fs::path& relative) const {
    const auto folder = root_ / relative;
    fs::create_directories(folder / "dosdevices");
    fs::create_directories(folder / "drive_c");
    fs::create_directory_symlink("../drive_c", folder / "dosdevices" / "c:");
    return folder;
  }
  // A process as a client under Wine shows: named by the program, its
  // executable the loader, started from `origin`.
  void add_wine_process(std::uint32_t pid, ProcessOrigin origin, std::uint32_t uid = ::geteuid()) {
    add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", pid, "LeagueClientUx.", uid);
    processes_->origins[pid] = std::move(origin);
  }
  LcuConnector connector(std::vector<fs::path> fixed = {}) {
    return new_connector({.processes = processes_, .fixed_lockfile_paths = std::move(fixed)});
  }
  std::optional<std::uint16_t> found_port(std::vector<fs::path> fixed = {}) {
    auto c = connector(std::move(fixed));
    if (!try_connect(c)) return std::nullopt;
    return c.credentials->port;
  }

  // The port found after `arrange` laid out processes and lockfiles in a
  // fresh root, with the fixed paths `fixed` (relative to the root).
  std::optional<std::uint16_t> found_port_after(const std::function<void(Discovery&)>& arrange,
                                                const std::vector<fs::path>& fixed) {
    processes_->processes.clear();
    processes_->origins.clear();
    fs::remove_all(root_);
    fs::create_directories(root_);
    arrange(*this);
    std::vector<fs::path> paths;
    for (const auto& relative : fixed) paths.push_back(root_ / relative);
    return found_port(paths);
  }

  fs::path root_;
  std::shared_ptr<ListedProcesses> processes_ = std::make_shared<ListedProcesses>();
};

struct DiscoveryCase {
  std::string name;
  std::function<void(Discovery&)> arrange;
  std::vector<fs::path> fixed;  // relative to the root
  std::optional<std::uint16_t> port;
};

TEST_F(Discovery, ParentFolderThenOwnFolderThenFixedPaths) {
  const DiscoveryCase cases[] = {
      {"parent folder wins over the executable's folder",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
         d.lockfile("Riot/lockfile", 1);
         d.lockfile("Riot/League/lockfile", 2);
       },
       {},
       1},
      {"the executable's folder",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
         d.lockfile("Riot/League/lockfile", 2);
       },
       {},
       2},
      {"a parent lockfile with four fields is passed for the folder's own",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
         d.write("Riot/lockfile", "LeagueClient:100:1:pw");
         d.lockfile("Riot/League/lockfile", 2);
       },
       {},
       2},
      {"the name may hold more around the client's",
       [](Discovery& d) {
         d.add_process("LeagueClientUxRender", "Riot/League/LeagueClientUxRender");
         d.lockfile("Riot/League/lockfile", 3);
       },
       {},
       3},
      {"another letter case is another program",
       [](Discovery& d) {
         d.add_process("leagueclientux", "Riot/League/leagueclientux");
         d.add_process("LeagueClientUx", std::nullopt, 200);
         d.lockfile("Riot/League/lockfile", 3);
         d.lockfile("fixed/lockfile", 4);
       },
       {"fixed/lockfile"},
       4},
      {"a process without an executable path is passed over",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", std::nullopt);
         d.lockfile("fixed/lockfile", 4);
       },
       {"fixed/lockfile"},
       4},
      {"the next process is tried when the first has no lockfile",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", "a/b/LeagueClientUx");
         d.add_process("LeagueClientUx", "c/d/LeagueClientUx", 200);
         d.lockfile("c/d/lockfile", 5, 200);
       },
       {},
       5},
      {"two processes of one client lead to one lockfile",
       [](Discovery& d) {
         d.add_process("LeagueClientUxRender", "x/y/LeagueClientUxRender", 200);
         d.add_process("LeagueClientUx", "x/y/LeagueClientUx");
         d.lockfile("x/y/lockfile", 6);
       },
       {},
       6},
      {"fixed paths in their order, the first readable one wins",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", std::nullopt);
         d.write("f2/lockfile", "garbage");
         d.lockfile("f3/lockfile", 7);
         d.lockfile("f4/lockfile", 8);
       },
       {"f1/lockfile", "f2/lockfile", "f3/lockfile", "f4/lockfile"},
       7},
      {"a lockfile left by a crashed client is no client",
       [](Discovery& d) {
         d.add_process("bash", "bin/bash");
         d.lockfile("fixed/lockfile", 4);
       },
       {"fixed/lockfile"},
       std::nullopt},
      // Under Wine the executable is the loader and the lockfile holds a
      // Windows process id, which no Linux process carries.
      {"a client under Wine, known by its process name",
       [](Discovery& d) {
         d.add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", 300, "LeagueClientUx.");
         d.lockfile("wine/drive_c/Riot Games/League of Legends/lockfile", 9, 7777);
       },
       {"wine/drive_c/Riot Games/League of Legends/lockfile"},
       9},
      {"the Wine loader of another program is no client",
       [](Discovery& d) {
         d.add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", 300, "RiotClientServi");
         d.lockfile("wine/drive_c/Riot Games/League of Legends/lockfile", 9, 7777);
       },
       {"wine/drive_c/Riot Games/League of Legends/lockfile"},
       std::nullopt},
      // Another user's process never makes a lockfile count, nor is its
      // folder looked into: either could be planted.
      {"another user's client under Wine is no client of ours",
       [](Discovery& d) {
         d.add_process("wine64-preloader", std::nullopt, 300, "LeagueClientUx.", kOtherUid);
         d.lockfile("wine/drive_c/Riot Games/League of Legends/lockfile", 9, 7777);
       },
       {"wine/drive_c/Riot Games/League of Legends/lockfile"},
       std::nullopt},
      {"another user's client's folder is not looked into",
       [](Discovery& d) {
         d.add_process("LeagueClientUx", "Riot/League/LeagueClientUx", 100, std::nullopt, kOtherUid);
         d.add_process("LeagueClientUxRender", std::nullopt, 200);
         d.lockfile("Riot/League/lockfile", 2);
       },
       {},
       std::nullopt},
      {"a process of ours named like the client's other parts tells that it runs",
       [](Discovery& d) {
         d.add_process("LeagueClient", std::nullopt, 400);
         d.lockfile("fixed/lockfile", 4, 7777);
       },
       {"fixed/lockfile"},
       4},
      {"a process whose user is not known is not ours",
       [](Discovery& d) {
         d.processes_->processes.push_back(
             {100, "LeagueClientUx", std::nullopt, "LeagueClientUx", std::nullopt, std::nullopt});
         d.lockfile("fixed/lockfile", 4);
       },
       {"fixed/lockfile"},
       std::nullopt},
      // Under Wine the executable's folder is the loader's: the program on
      // the command line, in the process's own prefix, or the folder it
      // runs in tells where the client lies.
      {"a client under Wine in a prefix of its own, by the program its command line names",
       [](Discovery& d) {
         const auto prefix = d.prefix("launcher/prefix");
         d.add_wine_process(300, {.working_folder = "/",
                                  .program = R"(C:\Riot Games\League of Legends\LeagueClientUx.exe)",
                                  .wine_prefix = prefix.string(),
                                  .home = "/nowhere"});
         d.lockfile("launcher/prefix/drive_c/Riot Games/League of Legends/lockfile", 11, 7777);
       },
       {},
       11},
      {"a client under Wine, by its working folder",
       [](Discovery& d) {
         d.add_wine_process(300, {.working_folder = d.root_ / "games/League of Legends",
                                  .program = "LeagueClientUx.exe",
                                  .wine_prefix = std::nullopt,
                                  .home = std::nullopt});
         d.lockfile("games/League of Legends/lockfile", 12, 7777);
       },
       {},
       12},
      {"a client under Wine whose environment names no prefix: the one in its home",
       [](Discovery& d) {
         d.prefix("home/.wine");
         d.add_wine_process(300, {.working_folder = std::nullopt,
                                  .program = R"(C:\Riot Games\League of Legends\LeagueClientUx.exe)",
                                  .wine_prefix = std::nullopt,
                                  .home = (d.root_ / "home").string()});
         d.lockfile("home/.wine/drive_c/Riot Games/League of Legends/lockfile", 13, 7777);
       },
       {},
       13},
      {"another user's client under Wine is not looked into",
       [](Discovery& d) {
         d.add_wine_process(300,
                            {.working_folder = d.root_ / "games/League of Legends",
                             .program = "LeagueClientUx.exe",
                             .wine_prefix = std::nullopt,
                             .home = std::nullopt},
                            kOtherUid);
         d.add_process("LeagueClientUxRender", std::nullopt, 200);
         d.lockfile("games/League of Legends/lockfile", 12, 7777);
       },
       {},
       std::nullopt},
      {"nothing anywhere", [](Discovery&) {}, {"f1/lockfile"}, std::nullopt},
  };
  const test::CapturedLog log;  // the unreadable lockfiles' error records
  for (const auto& c : cases) EXPECT_EQ(found_port_after(c.arrange, c.fixed), c.port) << c.name;
}

// A lockfile names the port that the client's password goes to: it counts
// only when it is the player's and nobody but the player and root could
// have put it there, or put another in its place. Another user's lockfile
// above a client installed in a shared sticky folder was once taken first.
TEST_F(Discovery, ALockfileCountsOnlyWhereNobodyElseCouldHavePutIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  const auto give = [](const fs::path& path, std::uint32_t uid, std::uint32_t gid, fs::perms mode) {
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    fs::permissions(path, mode);
  };
  const auto shared = fs::perms::all | fs::perms::sticky_bit;
  const auto mode_775 = fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read | fs::perms::others_exec;
  const DiscoveryCase cases[] = {
      {"another user's lockfile in the shared sticky folder above the client's",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "shared/League/LeagueClientUx");
         d.lockfile("shared/League/lockfile", 2);
         give(d.lockfile("shared/lockfile", 1, 1), kOtherUid, kOtherUid,
              fs::perms::owner_read | fs::perms::owner_write);
         give(d.root_ / "shared", 0, 0, shared);
       },
       {},
       2},
      {"another user's lockfile where a client under Wine is looked for",
       [&](Discovery& d) {
         d.add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", 300, "LeagueClientUx.");
         give(d.lockfile("shared/lockfile", 1, 1), kOtherUid, kOtherUid,
              fs::perms::owner_read | fs::perms::owner_write);
         give(d.root_ / "shared", 0, 0, shared);
       },
       {"shared/lockfile"},
       std::nullopt},
      {"the player's lockfile in root's sticky folder, which nobody else can replace",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", std::nullopt);
         d.lockfile("shared/lockfile", 3);
         give(d.root_ / "shared", 0, 0, shared);
       },
       {"shared/lockfile"},
       3},
      {"the player's lockfile in a folder anybody may write",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "open/League/LeagueClientUx");
         d.lockfile("open/League/lockfile", 4);
         fs::permissions(d.root_ / "open" / "League", fs::perms::all);
       },
       {},
       std::nullopt},
      {"the player's lockfile in another user's sticky folder",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", std::nullopt);
         d.lockfile("shared/lockfile", 5);
         give(d.root_ / "shared", kOtherUid, kOtherUid, shared);
       },
       {"shared/lockfile"},
       std::nullopt},
      {"the player's lockfile below a folder of another user",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "theirs/League/LeagueClientUx");
         d.lockfile("theirs/League/lockfile", 6);
         give(d.root_ / "theirs", kOtherUid, kOtherUid, fs::perms::owner_all);
       },
       {},
       std::nullopt},
      {"the player's lockfile in a folder another group may write",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "games/League/LeagueClientUx");
         d.lockfile("games/League/lockfile", 7);
         give(d.root_ / "games", 0, kOtherUid, mode_775);
       },
       {},
       std::nullopt},
      {"the player's lockfile that anybody may rewrite",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "League/LeagueClientUx");
         fs::permissions(d.lockfile("League/lockfile", 8), fs::perms::owner_all | fs::perms::others_write);
       },
       {},
       std::nullopt},
      {"a link in the lockfile's place, to the player's own lockfile",
       [&](Discovery& d) {
         d.add_process("LeagueClientUx", "League/LeagueClientUx");
         fs::create_directories(d.root_ / "League");
         fs::create_symlink(d.lockfile("elsewhere/lockfile", 9), d.root_ / "League" / "lockfile");
       },
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    test::CapturedLog log("debug");
    EXPECT_EQ(found_port_after(c.arrange, c.fixed), c.port) << c.name;
    // Why a lockfile was passed over is told at the debug level.
    if (!c.port) {
      EXPECT_FALSE(log.messages().empty()) << c.name;
    }
  }
}

// An ordinary Debian or Ubuntu account: umask 002 and a group of its own, so
// its folders and its client's lockfile are writable by that group. Its
// client is found, in its home under Wine or in a shared sticky folder, where
// another user's lockfile above the client's folder is passed over.
TEST(PlayersLockfile, AnOrdinaryAccountsClientIsFoundAndAPlantedLockfileIsNot) {
  if (!test::AccountDatabase::possible()) GTEST_SKIP() << "only root can take another user's id";
  std::string pattern = (fs::temp_directory_path() / "fairwind-account-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  const fs::path home = root / "home";
  const fs::path shared = root / "shared";
  const fs::path installed = home / "Games" / "League of Legends";
  const fs::path wine = home / ".wine" / "drive_c" / "Riot Games" / "League of Legends";
  const test::AccountDatabase database(test::PlayerAccount{}, home);
  const auto& player = database.account();
  database.make_players_folders(home, installed);
  database.make_players_folders(home, wine);
  // A folder anybody may add to, as /tmp, with the player's client in it
  // and another user's lockfile beside the client's folder.
  fs::create_directories(shared / "League");
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::chown((shared / "League").c_str(), player.uid, player.gid), 0);
  ASSERT_EQ(::chmod((shared / "League").c_str(), 0775), 0);
  std::ofstream(shared / "lockfile") << "LeagueClient:1:1:theirs:https";
  ASSERT_EQ(::chown((shared / "lockfile").c_str(), kOtherUid, kOtherUid), 0);

  const std::string answer = database.answer_as([&] {
    const auto found_port = [&](const fs::path& folder, std::uint16_t port, bool under_wine) {
      std::ofstream(folder / "lockfile") << "LeagueClient:7777:" << port << ":pw:https";
      auto processes = std::make_shared<ListedProcesses>();
      if (under_wine) {
        processes->processes.push_back(
            {300, "wine64-preloader", "/usr/lib/wine/wine64-preloader", "LeagueClientUx.", ::geteuid(), 3000});
      } else {
        processes->processes.push_back(
            {100, "LeagueClientUx", folder / "LeagueClientUx", "LeagueClientUx", ::geteuid(), 1000});
      }
      processes->running = {100, 300};
      std::vector<fs::path> fixed;
      if (under_wine) fixed.push_back(folder / "lockfile");
      const auto found = find_client({.processes = processes, .fixed_lockfile_paths = fixed});
      return found ? std::to_string(found->credentials.port) : std::string("none");
    };
    return found_port(installed, 21, false) + " " + found_port(wine, 22, true) + " " +
           found_port(shared / "League", 23, false);
  });
  EXPECT_EQ(answer, "21 22 23");
  struct stat info {};
  ASSERT_EQ(::stat((installed / "lockfile").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);  // as the player's programs write it
  std::error_code ec;
  fs::remove_all(root, ec);
}

// A lockfile whose port a server of another user holds is no client: every
// request to it would be refused by the same check. A port nobody listens on
// changes nothing: the client may not listen yet.
TEST_F(Discovery, ALockfileWhosePortAnotherUserHoldsIsNoClient) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const std::uint16_t port = ntohs(address.sin_port);

  add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
  lockfile("Riot/League/lockfile", port);
  bool ours = false;
  std::vector<TcpConnection> checked;
  auto c = new_connector(
      {.processes = processes_, .fixed_lockfile_paths = {}, .accepted_by_us = [&](const TcpConnection& connection) {
         checked.push_back(connection);
         return ours;
       }});
  EXPECT_FALSE(try_connect(c));
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked.back().server_address, "127.0.0.1");
  EXPECT_EQ(checked.back().server_port, port);
  EXPECT_EQ(checked.back().client_address, "127.0.0.1");
  EXPECT_NE(checked.back().client_port, 0);

  ours = true;
  checked.clear();
  EXPECT_TRUE(try_connect(c));
  EXPECT_EQ(checked.size(), 1u);

  // Nobody listens: nothing to ask.
  ::close(listener);
  checked.clear();
  ours = false;
  EXPECT_TRUE(try_connect(c));
  EXPECT_TRUE(checked.empty());
}

TEST_F(Discovery, ConnectAndDisconnectRecords) {
  add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
  const auto file = lockfile("Riot/League/lockfile", 50123);
  auto c = connector();
  test::CapturedLog log;

  EXPECT_TRUE(try_connect(c));
  EXPECT_TRUE(try_connect(c));
  ASSERT_TRUE(c.credentials.has_value());
  EXPECT_EQ(c.credentials->pid, 100u);
  EXPECT_EQ(c.credentials->password.expose(), "pw");
  fs::remove(file);
  EXPECT_FALSE(try_connect(c));
  EXPECT_FALSE(try_connect(c));
  EXPECT_EQ(c.credentials, std::nullopt);

  const std::vector<std::string> expected = {"LCU connected: port=50123, pid=100", "LCU connected: port=50123, pid=100",
                                             "LCU disconnected"};
  EXPECT_EQ(log.messages(), expected);
  for (const auto& record : log.records()) {
    EXPECT_EQ(record.level, log::Level::Info);
    EXPECT_EQ(record.target, "fairwind_desktop::lcu::connector");
  }
}

TEST_F(Discovery, ARestartedClientReplacesTheCredentials) {
  add_process("LeagueClientUx", "Riot/League/LeagueClientUx");
  lockfile("Riot/League/lockfile", 1000);
  auto c = connector();
  ASSERT_TRUE(try_connect(c));
  processes_->processes.front().pid = 200;
  lockfile("Riot/League/lockfile", 2000, 200);
  ASSERT_TRUE(try_connect(c));
  EXPECT_EQ(c.credentials->port, 2000);
  EXPECT_EQ(c.credentials->pid, 200u);
}

// While connected, the watcher asks every turn whether the client still
// runs: it reads the process that vouched for the lockfile and the lockfile,
// and searches every process again only when that process has gone.
TEST_F(Discovery, AConnectedClientIsFollowedWithoutASearch) {
  add_process("LeagueClientUx", "Riot/League/LeagueClientUx", 100);
  add_process("LeagueClientUxRender", "Riot/League/LeagueClientUxRender", 200);
  lockfile("Riot/League/lockfile", 1000, 100);
  auto c = connector();
  ASSERT_TRUE(try_connect(c));
  ASSERT_TRUE(c.followed);
  EXPECT_EQ(c.followed->pid, 100u);
  const int searches = processes_->searches;
  for (int turn = 0; turn < 5; ++turn) EXPECT_TRUE(connected_client_runs(c));
  EXPECT_EQ(processes_->searches, searches);

  // Another process took the followed one's id (its start differs): the
  // search finds the lockfile still vouched for and follows anew.
  processes_->processes.front().start_time = 5555;
  EXPECT_TRUE(connected_client_runs(c));
  EXPECT_EQ(processes_->searches, searches + 1);
  EXPECT_EQ(c.followed->start_time, 5555u);
  EXPECT_TRUE(connected_client_runs(c));
  EXPECT_EQ(processes_->searches, searches + 1);

  // A restart writes a new port: no longer the client connected to.
  lockfile("Riot/League/lockfile", 2000, 100);
  EXPECT_FALSE(connected_client_runs(c));
}

TEST_F(Discovery, TheClientsExitIsSeenWhenNoneOfItsProcessesVouches) {
  // Under Wine the lockfile's id is a Windows one: the oldest process of the
  // client's family is followed, and another of them still vouches when it
  // goes.
  add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", 300, "LeagueClientUx.");
  add_process("wine64-preloader", "usr/lib/wine/wine64-preloader", 400, "LeagueClient.ex");
  processes_->processes[1].start_time = 1;
  const auto path = lockfile("wine/drive_c/Riot Games/League of Legends/lockfile", 9, 7777);
  auto c = connector({path});
  ASSERT_TRUE(try_connect(c));
  EXPECT_EQ(c.followed, (FollowedClient{path, 400, 1}));

  processes_->running.erase(400);
  std::erase_if(processes_->processes, [](const ProcessInfo& p) { return p.pid == 400; });
  EXPECT_TRUE(connected_client_runs(c));
  EXPECT_EQ(c.followed->pid, 300u);

  processes_->running.erase(300);
  processes_->processes.clear();
  EXPECT_FALSE(connected_client_runs(c));
}

TEST_F(Discovery, AConnectorWithoutCredentialsFailsSilently) {
  auto c = connector();
  test::CapturedLog log;
  EXPECT_FALSE(try_connect(c));
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace fairwind
