// The port a lockfile names, held by a server of another user: the program
// sends it nothing, and neither the watcher's events nor get_lcu_status call
// the client connected while it is so.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "commands/lcu_commands.hpp"
#include "lcu/connector.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/fake_league_client.hpp"
#include "support/foreign_listener.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using test::ScriptedAnswer;
using test::ScriptedHttpsServer;

// A running client process of ours whose lockfile names `port`.
void launch_client_naming(test::FakeLeagueClient& client, std::uint16_t port) {
  client.launch(test::LockfilePlace::Nowhere);
  std::ofstream(client.install_folder() / "lockfile")
      << "LeagueClient:" << client.pid() << ":" << port << ":player-password:https";
}

std::unique_ptr<WatcherLoop> watcher(HeadlessShell& shell, const SharedStateHandle& state) {
  WatcherDeps deps;
  deps.connector.processes = test::processes_started_by_this_program();
  deps.connector.fixed_lockfile_paths = {};
  deps.sleeper = std::make_shared<test::RecordingSleeper>();
  return std::make_unique<WatcherLoop>(shell, state, std::move(deps));
}

bool connected_as_get_lcu_status_says(const SharedStateHandle& state) {
  return state->read([](const AppState& s) { return lcu_status_of(s).connected; });
}

std::vector<std::string> event_names(const HeadlessShell& shell) {
  std::vector<std::string> names;
  for (const auto& event : shell.events()) names.push_back(event.name + " " + event.text);
  return names;
}

ScriptedHttpsServer foreign_server(std::uint16_t port = 0) {
  return ScriptedHttpsServer(std::nullopt, test::shared_test_certificate(), port, std::chrono::seconds(0),
                             test::kThrowAwayUid);
}

TEST(ClientPortE2e, AClientWhosePortAnotherUserHoldsIsNotConnected) {
  if (!test::ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  auto foreign = foreign_server();
  foreign.answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json(R"("Lobby")"));
  test::FakeLeagueClient client;
  launch_client_naming(client, foreign.port());

  HeadlessShell shell;
  auto state = make_shared_state();
  auto loop = watcher(shell, state);
  loop->turn();
  loop->turn();
  EXPECT_EQ(event_names(shell), std::vector<std::string>{});
  EXPECT_FALSE(connected_as_get_lcu_status_says(state));
  // A command's connector finds no client either.
  auto command_connector =
      new_connector({.processes = test::processes_started_by_this_program(), .fixed_lockfile_paths = {}});
  EXPECT_FALSE(try_connect(command_connector));
  EXPECT_TRUE(foreign.requests().empty());
}

// The client let its port go while a process of it still runs and its
// lockfile stays, and another user's server took the port: the next turn
// finds the client gone.
TEST(ClientPortE2e, APortTakenOverByAnotherUserEndsTheConnection) {
  if (!test::ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  auto ours = std::make_unique<ScriptedHttpsServer>("player-password");
  ours->answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json(R"("Lobby")"));
  const std::uint16_t port = ours->port();
  test::FakeLeagueClient client;
  launch_client_naming(client, port);

  HeadlessShell shell;
  auto state = make_shared_state();
  auto loop = watcher(shell, state);
  loop->turn();
  ASSERT_TRUE(connected_as_get_lcu_status_says(state));
  ASSERT_EQ(event_names(shell).back(),
            R"(lcu:status {"connected":true,"phase":"Lobby","summonerName":null,"hasMatchData":false})");

  ours.reset();
  auto foreign = foreign_server(port);
  ASSERT_EQ(foreign.port(), port);
  loop->turn();
  loop->turn();
  EXPECT_EQ(event_names(shell).back(),
            R"(lcu:status {"connected":false,"phase":"None","summonerName":null,"hasMatchData":false})");
  EXPECT_FALSE(connected_as_get_lcu_status_says(state));
  loop->turn();
  EXPECT_FALSE(connected_as_get_lcu_status_says(state));
  EXPECT_TRUE(foreign.requests().empty());
}

}  // namespace
}  // namespace fairwind
