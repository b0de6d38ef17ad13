// A client under Wine, as Linux sees it: the process is named
// "LeagueClientUx." while its executable is another program (the Wine
// loader), and the lockfile in the Wine prefix holds a Windows process id.
#include <gtest/gtest.h>

#include <filesystem>

#include "lcu/client_process.hpp"
#include "lcu/connector.hpp"
#include "platform/headless/headless_shell.hpp"
#include "support/fake_league_client.hpp"
#include "support/log_capture.hpp"
#include "watcher/time_fakes.hpp"
#include "watcher/watcher.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> turn_events(WatcherLoop& loop, HeadlessShell& shell) {
  const auto before = shell.events().size();
  loop.turn();
  std::vector<std::string> out;
  const auto events = shell.events();
  for (auto i = before; i < events.size(); ++i) out.push_back(events[i].name + " " + events[i].text);
  return out;
}

TEST(ClientUnderWine, ConnectsByTheProcessNameAndLeavesWhenItEnds) {
  // A Windows process id that no process here has, and one that some
  // unrelated process here has: neither may decide whether the client runs.
  for (const std::uint32_t windows_pid : {4'000'000'000u, 1u}) {
    SCOPED_TRACE(windows_pid);
    test::FakeLeagueClient client;
    client.set_phase("Lobby");
    client.answer("GET", "/lol-summoner/v1/current-summoner",
                  test::ScriptedAnswer::json(R"({"gameName":"Smolder Fan","tagLine":"EUW"})"));
    const fs::path lockfile = client.folder() / "prefix/drive_c/Riot Games/League of Legends/lockfile";
    client.launch_like_wine(lockfile, windows_pid);

    HeadlessShell shell;
    auto state = make_shared_state();
    WatcherDeps deps;
    deps.connector.processes = test::processes_started_by_this_program();
    deps.connector.fixed_lockfile_paths = {client.folder() / "prefix/drive_c/Riot Games/Other/lockfile", lockfile};
    deps.sleeper = std::make_shared<test::RecordingSleeper>();
    test::CapturedLog log("info");
    WatcherLoop loop(shell, state, std::move(deps));

    const std::string connected_status =
        R"(lcu:status {"connected":true,"phase":"Lobby","summonerName":"Smolder Fan#EUW","hasMatchData":false})";
    const auto first = turn_events(loop, shell);
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0], "lcu:connected null");
    EXPECT_EQ(first[3], connected_status);
    EXPECT_EQ(loop.connector().credentials, client.credentials());
    // Still there a turn later, without connecting again.
    EXPECT_EQ(turn_events(loop, shell), std::vector<std::string>{connected_status});

    client.end_process();
    ASSERT_TRUE(fs::exists(lockfile));
    EXPECT_EQ(turn_events(loop, shell),
              std::vector<std::string>{R"(lcu:status {"connected":false,"phase":"None",)"
                                       R"("summonerName":"Smolder Fan#EUW","hasMatchData":false})"});
    EXPECT_EQ(turn_events(loop, shell), std::vector<std::string>{});

    std::vector<std::string> lines;
    for (const auto& r : log.records())
      if (r.target == "fairwind_desktop::lcu::connector") lines.push_back(r.message);
    EXPECT_EQ(lines, (std::vector<std::string>{"LCU connected: port=" + std::to_string(client.port()) +
                                                   ", pid=" + std::to_string(windows_pid),
                                               "LCU disconnected"}));
  }
}

// A launcher's own Wine prefix, not $WINEPREFIX or ~/.wine of the program:
// the client's folder comes from the Windows program on its command line,
// through the prefix's drive links, or from the folder it runs in.
TEST(ClientUnderWine, IsFoundInThePrefixItRunsIn) {
  const std::string program = R"(C:\Riot Games\League of Legends\LeagueClientUx.exe)";
  for (const bool by_command_line : {true, false}) {
    SCOPED_TRACE(by_command_line ? "by the command line" : "by the working folder");
    test::FakeLeagueClient client;
    client.set_phase("Lobby");
    const fs::path prefix = client.folder() / "launcher prefix";
    const fs::path install = prefix / "drive_c/Riot Games/League of Legends";
    fs::create_directories(install);
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    test::WineStart start;
    if (by_command_line) {
      start = {.program = program, .working_folder = "/", .wine_prefix = prefix.string()};
    } else {
      start = {.program = "LeagueClientUx.exe", .working_folder = install, .wine_prefix = std::nullopt};
    }
    client.launch_like_wine(install / "lockfile", 4'000'000'000u, start);

    auto lcu = new_connector({.processes = test::processes_started_by_this_program(), .fixed_lockfile_paths = {}});
    ASSERT_TRUE(try_connect(lcu));
    EXPECT_EQ(lcu.credentials, client.credentials());
    EXPECT_EQ(fetch_gameflow_phase(lcu), GameflowPhase::Lobby);
    EXPECT_TRUE(connected_client_runs(lcu));

    // Its exit is seen.
    client.end_process();
    EXPECT_FALSE(connected_client_runs(lcu));
    EXPECT_FALSE(try_connect(lcu));
  }
}

}  // namespace
}  // namespace fairwind
