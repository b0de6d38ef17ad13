// Discovery of a running client process through /proc, end to end: the fake
// client runs a real process named "LeagueClientUx" and writes its lockfile.
// The process list is narrowed to the processes this program started, so a
// client started elsewhere on the machine cannot be found instead.
#include <gtest/gtest.h>

#include "lcu/connector.hpp"
#include "support/fake_league_client.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using test::FakeLeagueClient;
using test::LockfilePlace;

LcuConnector connector(std::vector<fs::path> fixed = {}) {
  return new_connector(
      {.processes = test::processes_started_by_this_program(), .fixed_lockfile_paths = std::move(fixed)});
}

TEST(ProcProcessList, SeesTheClientByItsExecutable) {
  FakeLeagueClient client;
  client.launch(LockfilePlace::Nowhere);
  const auto list = system_process_list();
  const auto snapshot = list->snapshot();
  const auto it = std::ranges::find(snapshot, client.pid(), &ProcessInfo::pid);
  ASSERT_NE(it, snapshot.end());
  EXPECT_EQ(it->name, "LeagueClientUx");
  EXPECT_EQ(it->executable, client.executable());
  EXPECT_TRUE(list->is_running(client.pid()));
  const auto named = list->with_name_containing("LeagueClientUx");
  const auto by_name = std::ranges::find(named, client.pid(), &ProcessInfo::pid);
  ASSERT_NE(by_name, named.end());
  EXPECT_EQ(*by_name, *it);

  const auto pid = client.pid();
  client.end_process();
  EXPECT_FALSE(list->is_running(pid));
  EXPECT_FALSE(list->is_running(0));
}

TEST(DiscoveryE2e, FindsTheClientAndTalksToIt) {
  struct Case {
    std::string name;
    LockfilePlace place;
    bool at_fixed_path;
  };
  const Case cases[] = {
      {"lockfile beside the executable", LockfilePlace::BesideExecutable, false},
      {"lockfile in the parent folder", LockfilePlace::ParentFolder, false},
      {"lockfile only at a fixed path", LockfilePlace::Nowhere, true},
  };
  for (const auto& c : cases) {
    FakeLeagueClient client;
    client.set_phase("ChampSelect");
    client.launch(c.place);
    std::vector<fs::path> fixed;
    if (c.at_fixed_path) {
      fixed = {client.folder() / "C" / "lockfile", client.folder() / "D" / "lockfile"};
      client.write_lockfile(fixed[1]);
    }
    auto lcu = connector(fixed);
    test::CapturedLog log("info");
    ASSERT_TRUE(try_connect(lcu)) << c.name;
    EXPECT_EQ(log.messages(), std::vector<std::string>{"LCU connected: port=" + std::to_string(client.port()) +
                                                       ", pid=" + std::to_string(client.pid())})
        << c.name;
    EXPECT_EQ(lcu.credentials, client.credentials()) << c.name;
    EXPECT_EQ(fetch_gameflow_phase(lcu), GameflowPhase::ChampSelect) << c.name;
  }
}

TEST(DiscoveryE2e, ParentFolderBeforeTheExecutablesFolder) {
  FakeLeagueClient client;
  FakeLeagueClient other;
  client.launch(LockfilePlace::ParentFolder);
  // A valid lockfile of another running client beside the executable.
  other.launch(LockfilePlace::Nowhere);
  other.write_lockfile(client.install_folder() / "lockfile");
  // Whichever process the snapshot yields first, the first client's parent
  // folder is read before its executable's folder.
  auto lcu = connector();
  ASSERT_TRUE(try_connect(lcu));
  EXPECT_EQ(lcu.credentials->port, client.port());
}

TEST(DiscoveryE2e, ACrashedClientsLockfileIsNoClient) {
  FakeLeagueClient client;
  client.launch();
  auto lcu = connector();
  ASSERT_TRUE(try_connect(lcu));
  client.end_process();
  ASSERT_TRUE(fs::exists(client.install_folder() / "lockfile"));

  // The lockfile is also reachable through a fixed path, as after a crash of
  // a client installed in the usual folder.
  lcu.options.fixed_lockfile_paths = {client.install_folder() / "lockfile"};
  test::CapturedLog log("info");
  EXPECT_FALSE(try_connect(lcu));
  EXPECT_FALSE(try_connect(lcu));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"LCU disconnected"});
}

TEST(DiscoveryE2e, ARestartedClientIsFoundWithItsNewPortAndPassword) {
  auto lcu = connector();
  {
    FakeLeagueClient first;
    first.launch();
    ASSERT_TRUE(try_connect(lcu));
  }
  FakeLeagueClient second;
  second.set_phase("Lobby");
  second.launch();
  ASSERT_TRUE(try_connect(lcu));
  EXPECT_EQ(lcu.credentials, second.credentials());
  EXPECT_EQ(fetch_gameflow_phase(lcu), GameflowPhase::Lobby);
}

}  // namespace
}  // namespace fairwind
