// Games through the watcher loop with its real steps: a fake client process
// found through /proc, the game's live data in the shapes the game sends, and
// a back end that answers the Discord look-up and takes the reports.
#include <gtest/gtest.h>

#include "results/outbox_sender.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/windows.hpp"
#include "lcu_e2e/loop_peers.hpp"
#include "support/real_shapes.hpp"
#include "watcher/time_fakes.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;
using nlohmann::json;
using test::BackendReply;
using test::ScriptedAnswer;

constexpr const char* kLookupPath = "/api/overlay/discord-lookup";
constexpr const char* kWinPath = "/api/brackets/matches/v-1/win-condition";
constexpr const char* kLivePath = "/api/brackets/matches/m-7/live-data";

using test::kNamesShown;
using test::kRiotIdsShown;
const std::string kShowingTwo = R"(overlay:state {"playersCount":2,"reason":"showing","visible":true})";
const std::string kHiddenPlayers = R"(overlay:players {"players":[],"visible":false})";
const std::string kHiddenState = R"(overlay:state {"playersCount":0,"reason":"hidden","visible":false})";
const std::string kNotReadyTwo = R"(overlay:state {"playersCount":2,"reason":"live_client_not_ready","visible":true})";
const std::string kEntered = R"(overlay:state {"playersCount":0,"reason":"phase_in_progress","visible":false})";

struct Game : test::LoopPeers {
  Game() {
    client.answer("GET", "/lol-summoner/v1/current-summoner",
                  ScriptedAnswer::json(R"({"gameName":"Smolder Fan","tagLine":"EUW","puuid":"p-1"})"));
    client.answer("GET", "/lol-end-of-game/v1/eog-stats-block", ScriptedAnswer::json("{}", 404));
    client.answer("GET", "/lol-gameflow/v1/session", ScriptedAnswer::json(test::real_session(7001).dump()));
    // Current clients name the session's players only through their puuids.
    client.answer("GET", "/lol-summoner/v2/summoners/puuid/p-1",
                  ScriptedAnswer::json(R"({"gameName":"Smolder Fan","tagLine":"EUW","puuid":"p-1"})"));
    client.answer("GET", "/lol-summoner/v2/summoners/puuid/p-2",
                  ScriptedAnswer::json(R"({"gameName":"Rival Main","tagLine":"NA1","puuid":"p-2"})"));
    live.set_loading_screen();
    backend.set_default_reply({200, "", "application/json", {}});
    backend.reply(kLookupPath, {200, test::kLookupAnswer, "application/json", {}});
    WindowSettings overlay;
    overlay.label = kOverlayWindow;
    overlay.visible = false;
    EXPECT_TRUE(shell.create_window(overlay));
  }

  // The loop, with the client launched in this phase.
  void begin(std::string lookup_origin, std::string_view phase) {
    WatcherDeps deps = peer_deps();
    deps.clock = std::make_shared<test::FixedClock>();
    deps.lookup_origin = std::move(lookup_origin);
    sender = std::make_unique<OutboxSender>(
        OutboxSenderDeps{shell, state, deps.outbox, deps.clock, deps.backend, [] { return 0.5; }});
    loop = std::make_unique<WatcherLoop>(shell, state, std::move(deps));
    client.set_phase(phase);
    client.launch();
  }

  void set_matches() {
    state->write([&](AppState& s) {
      s.active_match = ActiveMatch{"m-7", "t-1", Secret("bearer-7"), backend.base_url(), 3};
      s.active_1v1_match = ActiveMatch{"v-1", "t-1", Secret("bearer-v"), backend.base_url() + "/", 3};
    });
  }

  // The events of one turn, as "name payload-text".
  std::vector<std::string> turn() {
    const auto before = shell.events().size();
    loop->turn();
    // The sender's pass, as its thread would make it right after the turn.
    (void)sender->deliver_due();
    std::vector<std::string> out;
    const auto events = shell.events();
    for (auto i = before; i < events.size(); ++i)
      if (!events[i].name.starts_with("results:")) out.push_back(events[i].name + " " + events[i].text);
    return out;
  }
  std::unique_ptr<OutboxSender> sender;
  std::vector<std::string> turn_at(double game_time, const json& events = json::array()) {
    live.set_all_game_data(test::real_all_game_data(game_time, events));
    return turn();
  }
  static std::vector<std::string> names(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.substr(0, e.find(' ')));
    return out;
  }
  // Waits (bounded) until the shell has sent this event text and the events
  // that come with it: an update of the overlay sends its players, then its
  // state.
  bool sent(const std::string& text, std::size_t followed_by = 0) const {
    const auto deadline = steady_clock::now() + seconds(15);
    while (steady_clock::now() < deadline) {
      const auto events = shell.events();
      for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i].name + " " + events[i].text == text && events.size() - i > followed_by) return true;
      std::this_thread::sleep_for(milliseconds(10));  // polling interval, not a wait for a result
    }
    return false;
  }
  bool logged_errors(std::size_t count) const {
    const auto deadline = steady_clock::now() + seconds(15);
    while (steady_clock::now() < deadline) {
      if (error_lines().size() >= count) return true;
      std::this_thread::sleep_for(milliseconds(10));  // polling interval, not a wait for a result
    }
    return false;
  }
  std::vector<std::string> error_lines() const {
    std::vector<std::string> out;
    for (const auto& r : log.records())
      if (r.level == log::Level::Error) out.push_back(r.message);
    return out;
  }
};

json game_events() {
  return json::array({test::horde_kill("Rival Main", 180.2), test::dragon_kill("Rival Main", "Fire", 200.4),
                      test::turret_killed("Minion_T200L2S29N0178", 250.0, "Turret_T1_L_03_A"),
                      test::turret_killed("Smolder Fan", 290.1), test::inhib_killed("Smolder Fan", 295.3),
                      test::turret_killed("Turret_T1_L_03_A", 298.0, "Turret_T2_C_05_A")});
}

// Discord names on the overlay while the game loads, the overlay hidden once
// it runs, live-data reports with each team's objectives, and the turret that
// wins the one-versus-one game reported exactly once.
TEST(GameTimeline, ABracketAndOneVersusOneGameAgainstTheFakePeers) {
  Game g;
  g.set_matches();
  g.begin(g.backend.base_url(), "ChampSelect");
  EXPECT_EQ(Game::names(g.turn()),
            (std::vector<std::string>{"lcu:connected", "lcu:status", "lcu:phase-changed", "lcu:status"}));

  g.client.set_phase("InProgress");
  // The game answers 404 through its loading screen: the session's players
  // show under their Riot IDs, then under their Discord names.
  const auto loading = g.turn();
  ASSERT_GE(loading.size(), 4u);
  EXPECT_EQ(loading[0], R"(lcu:phase-changed "InProgress")");
  EXPECT_EQ(loading[1], kEntered);
  EXPECT_EQ(std::vector(loading.begin() + 2, loading.begin() + 4),
            (std::vector<std::string>{kRiotIdsShown, kShowingTwo}));
  EXPECT_EQ(std::ranges::count(Game::names(loading), "lcu:live-game"), 0);
  ASSERT_TRUE(g.sent(kNamesShown, 1));
  EXPECT_EQ(g.turn(), (std::vector<std::string>{kNotReadyTwo, kNamesShown, kShowingTwo}));
  EXPECT_TRUE(g.shell.window(kOverlayWindow)->visible);

  const std::vector<std::string> running = {kHiddenPlayers, kHiddenState, "lcu:live-game"};
  EXPECT_EQ(Game::names(g.turn_at(5.0)), Game::names(running));
  EXPECT_FALSE(g.shell.window(kOverlayWindow)->visible);

  const auto won = g.turn_at(300.5, game_events());
  EXPECT_EQ(Game::names(won), (std::vector<std::string>{"overlay:players", "overlay:state", "lcu:live-game",
                                                        "lcu:1v1-win-detected", "lcu:result-submitted"}));
  EXPECT_EQ(
      won[3],
      R"(lcu:1v1-win-detected {"winnerSummoner":"Smolder Fan#EUW","condition":"TowerDestroyed","gameTime":300.5})");
  EXPECT_EQ(won[4], R"(lcu:result-submitted {"matchId":"v-1","seriesComplete":false,"seriesScore":[1,0],)"
                    R"("success":true,"via1v1WinCondition":true,"win":true})");
  for (double t : {301.5, 302.5, 303.5}) EXPECT_EQ(Game::names(g.turn_at(t, game_events())), Game::names(running));

  const auto lookups = g.backend.requests_to(kLookupPath);
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].body, R"({"riotIds":["Smolder Fan#EUW","Rival Main#NA1"]})");
  EXPECT_TRUE(lookups[0].header_values("Authorization").empty());

  const auto wins = g.backend.requests_to(kWinPath);
  ASSERT_EQ(wins.size(), 1u);
  EXPECT_EQ(wins[0].header("Authorization"), "Bearer bearer-v");
  EXPECT_EQ(wins[0].body, R"({"condition":"TowerDestroyed","gameTime":300.5,"winnerSummonerName":"Smolder Fan#EUW"})");

  const auto reports = g.backend.requests_to(kLivePath);
  ASSERT_EQ(reports.size(), 5u);
  EXPECT_EQ(reports[0].header("Authorization"), "Bearer bearer-7");
  EXPECT_EQ(json::parse(reports.back().body)["objectives"], json::parse(R"({
    "baronTeam1": 0, "baronTeam2": 0, "dragonsTeam1": [], "dragonsTeam2": [{"type": "fire"}],
    "grubsTeam1": 0, "grubsTeam2": 1, "heraldTeam1": 0, "heraldTeam2": 0,
    "inhibitorsTeam1": 1, "inhibitorsTeam2": 0, "towersTeam1": 2, "towersTeam2": 1})"));

  g.state->read([](const AppState& s) {
    EXPECT_TRUE(s.active_1v1_match);  // Bo3: one game won, not decided
    EXPECT_EQ(s.win_condition_marks, std::vector<std::uint64_t>{300});
  });
  EXPECT_EQ(g.sleeper->pauses(), (std::vector<milliseconds>{seconds(5), seconds(1), seconds(1), seconds(1), seconds(1),
                                                            seconds(1), seconds(1), seconds(1)}));
  EXPECT_TRUE(g.error_lines().empty());
}

// The second game of the series starts without the first game's marks: the
// turret at the same game second wins it too. A phase read that fails inside
// the second game starts nothing anew.
TEST(GameTimeline, TheSecondGameOfASeriesIsReportedToo) {
  Game g;
  g.set_matches();
  g.begin(g.backend.base_url(), "InProgress");
  g.turn_at(300.5, game_events());
  g.client.set_phase("EndOfGame");
  g.turn();
  g.client.set_phase("InProgress");
  g.client.answer("GET", "/lol-gameflow/v1/session", ScriptedAnswer::json(test::real_session(7002).dump()));
  g.turn_at(299.0);
  g.client.answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json("{}", 500));
  g.turn();
  g.client.set_phase("InProgress");
  for (double t : {300.5, 301.5}) g.turn_at(t, game_events());
  EXPECT_EQ(g.backend.requests_to(kWinPath).size(), 2u);
}

// When the back end does not answer the session's look-up, the players stay
// on the overlay under their Riot IDs for the whole loading screen: no empty
// overlay follows them, nothing is logged, and no second look-up goes out
// for the game, since its players count as resolved.
TEST(GameTimeline, ALookUpBackEndThatIsDownLeavesTheRiotIds) {
  Game g;
  g.backend.reply(kLookupPath, {503, "", "text/plain", {}});
  g.begin(g.backend.base_url(), "InProgress");
  // Connected, the status, the phase, and then the loading screen.
  const auto first = g.turn();
  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(std::vector(first.begin() + 3, first.begin() + 6),
            (std::vector<std::string>{kEntered, kRiotIdsShown, kShowingTwo}));
  const auto resolved = [&] { return g.state->read([](const AppState& s) { return s.overlay_players_resolved; }); };
  const auto deadline = steady_clock::now() + seconds(15);
  while (!resolved() && steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));  // polling interval, not a wait for a result
  ASSERT_TRUE(resolved());
  EXPECT_EQ(g.turn(), (std::vector<std::string>{kNotReadyTwo, kRiotIdsShown, kShowingTwo}));
  const auto loading = g.turn_at(0.6);
  ASSERT_EQ(Game::names(loading), (std::vector<std::string>{"overlay:players", "overlay:state", "lcu:live-game"}));
  EXPECT_EQ(loading[0], kRiotIdsShown);
  EXPECT_EQ(Game::names(g.turn_at(2.0)),
            (std::vector<std::string>{"overlay:players", "overlay:state", "lcu:live-game"}));
  EXPECT_FALSE(g.shell.window(kOverlayWindow)->visible);
  EXPECT_EQ(g.backend.requests_to(kLookupPath).size(), 1u);
  EXPECT_TRUE(g.error_lines().empty());
}

// While the game answers 404 through its loading screen, a turn asks it once,
// as it does once the game runs: the loading-screen step and the live game
// turn share the loop's answer.
TEST(GameTimeline, ATurnAsksTheLiveDataOnce) {
  Game g;
  g.begin(g.backend.base_url(), "InProgress");
  const auto asked = [&] { return g.live.requests().size(); };
  std::vector<std::size_t> per_turn;
  for (int i = 0; i < 3; ++i) {
    const auto before = asked();
    g.turn();
    per_turn.push_back(asked() - before);
  }
  for (const double t : {5.0, 6.0}) {
    const auto before = asked();
    g.turn_at(t);
    per_turn.push_back(asked() - before);
  }
  EXPECT_EQ(per_turn, (std::vector<std::size_t>(5, 1)));
  for (const auto& request : g.live.requests()) EXPECT_EQ(request.path, test::kAllGameDataPath);
}

// The one slow test: a look-up that hangs for its whole 5 s bound holds up no
// turn. A game whose clock is still under a second gets its live report on
// every turn meanwhile, and no second look-up goes out.
TEST(GameTimeline, ALookUpThatHangsHoldsUpNoTurn) {
  Game g;
  g.set_matches();
  g.backend.reply(kLookupPath, {200, "[]", "application/json", seconds(30)});
  g.begin(g.backend.base_url(), "InProgress");
  for (const double t : {0.2, 0.4, 0.6, 0.8}) {
    const auto events = g.turn_at(t);
    EXPECT_EQ(std::ranges::count(Game::names(events), "lcu:live-game"), 1) << t;
  }
  EXPECT_EQ(g.backend.requests_to(kLivePath).size(), 4u);
  EXPECT_EQ(g.backend.requests_to(kLookupPath).size(), 1u);
  EXPECT_EQ(g.sleeper->pauses(), (std::vector<milliseconds>(4, seconds(1))));
}

}  // namespace
}  // namespace fairwind
