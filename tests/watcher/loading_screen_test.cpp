// The loading-screen overlay step: which list the overlay shows in each
// branch, the events in their order and the log lines.
#include "watcher/loading_screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

#include "overlay/resolver.hpp"
#include "watcher/step_fixture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::real_live;

constexpr const char* kSessionPath = "/lol-gameflow/v1/session";
constexpr std::string_view kByPuuid = "/lol-summoner/v2/summoners/puuid/";
// The overlay events' texts, shortened to what tells the branches apart.
std::string state_of(bool visible, std::size_t count, const char* reason) {
  return fmt::format(R"(overlay:state {{"playersCount":{},"reason":"{}","visible":{}}})", count, reason, visible);
}
using test::kNamesShown;
using test::kRiotIdsShown;

class LoadingScreen : public test::StepFixture {
 public:
  LoadingScreen() {
    create_overlay();
    backend.reply(test::kLookupPath, {200, test::kLookupAnswer, "application/json", {}});
  }
  // A session of an older client, whose players carry their names.
  void answer_named_session() {
    client.answer("GET", kSessionPath, test::ScriptedAnswer::json(R"({"gameData":{"gameId":9,
      "teamOne":[{"summonerName":"Smolder Fan#EUW"}],"teamTwo":[{"summonerName":"Rival Main#NA1"}]}})"));
  }
  bool lookups_done() const { return env.lookups->wait_idle(std::chrono::seconds(10)); }
  void disable_overlay() {
    state->write([](AppState& s) { s.overlay_enabled = false; });
  }
};

TEST_F(LoadingScreen, DisabledOverlayOnlyTellsThePages) {
  disable_overlay();
  answer_named_session();
  enter_in_progress(env, connector);
  poll_loading_screen(env, connector, real_live(0.0));
  EXPECT_EQ(events_since(), (std::vector<std::string>{
                                state_of(false, 0, "phase_in_progress"), state_of(false, 0, "overlay_disabled"),
                                R"(overlay:players {"players":[],"visible":false})", state_of(false, 0, "hidden")}));
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(LoadingScreen, SessionPlayersShownOnEntryThenTheirDiscordNamesThenTheCache) {
  answer_named_session();
  backend.reply(test::kLookupPath,
                {200, R"([{"riotId":"Smolder Fan#EUW","discordName":"from session"}])", "application/json", {}});
  enter_in_progress(env, connector);
  ASSERT_TRUE(lookups_done());
  const auto entered = events_since();
  ASSERT_EQ(entered.size(), 5u);
  EXPECT_EQ(entered[0], state_of(false, 0, "phase_in_progress"));
  EXPECT_EQ(entered[1], std::string(kRiotIdsShown));
  EXPECT_NE(entered[3].find(R"("name":"from session")"), std::string::npos) << entered[3];
  EXPECT_EQ(entered[4], state_of(true, 2, "showing"));
  EXPECT_EQ(watcher_lines(),
            (std::vector<std::string>{"InProgress: показываем оверлей с 2 игроками из session (LCU)",
                                      "Overlay: show() выполнен, игроков 2", "Overlay: show() выполнен, игроков 2"}));
  EXPECT_EQ(watcher_lines(kResolverTarget),
            (std::vector<std::string>{"resolving discord names from session for 2 players",
                                      "overlay: 2 players from session"}));

  // The loading screen's live data (seldom seen: the game answers 404 then)
  // shows the resolved cache without another look-up, and without the Riot
  // IDs flashed over the names first.
  const auto before = shell.events().size();
  log.clear();
  poll_loading_screen(env, connector, real_live(0.5));
  ASSERT_TRUE(lookups_done());
  const auto turn = events_since(before);
  ASSERT_EQ(turn.size(), 2u);
  EXPECT_NE(turn[0].find(R"("name":"from session")"), std::string::npos) << turn[0];
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(
      watcher_lines(),
      (std::vector<std::string>{
          R"(poll_loading_screen: game_time=0.5, all_players.len()=2, summoners=["Smolder Fan#EUW", "Rival Main#NA1"])",
          "poll_loading_screen: game_time=0.5 (< 1), показываем 2 игроков",
          R"(poll_loading_screen: после резолва players.len()=2, names=["Rival Main#NA1", "from session"])",
          "Overlay: show() выполнен, игроков 2"}));
}

// A loading turn with live data: the turn's lines, the Riot IDs shown, the
// resolver's lines from the look-up off the watcher's thread, then the names
// with the line after the look-up; each record with its level and target.
TEST_F(LoadingScreen, ALoadingTurnWritesEveryRecordWithItsTarget) {
  poll_loading_screen(env, connector, real_live(0.5));
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(), (std::vector<std::string>{kRiotIdsShown, state_of(true, 2, "showing"), kNamesShown,
                                                      state_of(true, 2, "showing")}));
  const std::string watcher(kWatcherTarget);
  const std::string resolver(kResolverTarget);
  using log::Level;
  auto records = log.records();
  std::erase_if(records, [&](const auto& r) { return r.target != watcher && r.target != resolver; });
  EXPECT_EQ(
      records,
      (std::vector<test::CapturedRecord>{
          {Level::Info, watcher,
           R"(poll_loading_screen: game_time=0.5, all_players.len()=2, summoners=["Smolder Fan#EUW", "Rival Main#NA1"])"},
          {Level::Info, watcher, "poll_loading_screen: game_time=0.5 (< 1), показываем 2 игроков"},
          {Level::Info, watcher, "Overlay: show() выполнен, игроков 2"},
          {Level::Info, resolver, "resolving discord names for 2 players"},
          {Level::Info, resolver, "overlay: 2 players for loading screen"},
          {Level::Debug, resolver, "overlay player cache updated"},
          {Level::Info, watcher,
           R"(poll_loading_screen: после резолва players.len()=2, names=["Rival Main#NA1", "smolder"])"},
          {Level::Info, watcher, "Overlay: show() выполнен, игроков 2"}}));
}

// Current clients list the players without names: each is asked for by its
// puuid; a hidden name and a failed look-up leave the player out, and no
// puuid ever reaches the page.
TEST_F(LoadingScreen, TheCurrentClientsNamelessSessionIsNamedThroughThePuuids) {
  auto session = test::real_session(7001);
  session["gameData"]["teamTwo"].push_back(session["gameData"]["teamTwo"][0]);
  session["gameData"]["teamTwo"][1]["puuid"] = "p-3";
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json(session.dump()));
  client.answer("GET", "/lol-summoner/v1/current-summoner",
                test::ScriptedAnswer::json(R"({"gameName":"Smolder Fan","tagLine":"EUW","puuid":"p-1"})"));
  client.answer("GET", std::string(kByPuuid) + "p-1",
                test::ScriptedAnswer::json(R"({"gameName":"Smolder Fan","tagLine":"EUW","puuid":"p-1",)"
                                           R"("nameVisibilityType":"VISIBLE"})"));
  client.answer("GET", std::string(kByPuuid) + "p-2",
                test::ScriptedAnswer::json(R"({"gameName":"Rival Main","tagLine":"NA1","puuid":"p-2"})"));
  client.answer("GET", std::string(kByPuuid) + "p-3",
                test::ScriptedAnswer::json(R"({"gameName":"Secret","tagLine":"KR1","puuid":"p-3",)"
                                           R"("nameVisibilityType":"HIDDEN"})"));
  enter_in_progress(env, connector);
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(),
            (std::vector<std::string>{state_of(false, 0, "phase_in_progress"), kRiotIdsShown,
                                      state_of(true, 2, "showing"), kNamesShown, state_of(true, 2, "showing")}));
  EXPECT_EQ(backend.requests().at(0).body, R"({"riotIds":["Smolder Fan#EUW","Rival Main#NA1"]})");
  const auto lines = watcher_lines();
  EXPECT_NE(std::ranges::find(lines, "InProgress: локальный игрок в команде ORDER"), lines.end());

  // The names are kept for the game: a turn that reads the session again
  // does not ask the client again.
  const auto by_puuid = [&] {
    return std::ranges::count_if(client.requests(), [](const auto& r) { return r.path.starts_with(kByPuuid); });
  };
  EXPECT_EQ(by_puuid(), 3);
  clear_player_cache(*state);
  poll_loading_screen(env, connector, std::nullopt);
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(by_puuid(), 3);
  for (const auto& event : events_since()) EXPECT_EQ(event.find("p-"), std::string::npos) << event;
}

// Sound form: with nothing cached, a failed look-up keeps the Riot IDs on
// screen instead of following them with an empty overlay, and the next try
// waits for its pause rather than going out on the next turn.
TEST_F(LoadingScreen, AFailedLookUpKeepsTheRiotIdsShownAndPausesTheNextOne) {
  backend.reply(test::kLookupPath, {502, "", "text/plain", {}});
  poll_loading_screen(env, connector, real_live(0.25));
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(), (std::vector<std::string>{kRiotIdsShown, state_of(true, 2, "showing")}));
  EXPECT_TRUE(shell.window(kOverlayWindow)->visible);
  state->read([](const AppState& s) { EXPECT_FALSE(s.overlay_players_resolved); });
  poll_loading_screen(env, connector, real_live(0.5));
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(env.lookups->next_backoff(), 2 * kFirstLookupBackoff);
}

// A look-up that hangs does not hold the turn: the turn shows the Riot IDs
// and returns while the look-up is still out, later turns send no second
// one, and names that come after the game started stay off the screen.
TEST_F(LoadingScreen, AHangingLookUpHoldsNoTurnAndComesTooLateForAStartedGame) {
  std::promise<void> let_go;
  auto gate = let_go.get_future().share();
  backend.on_request([gate](const test::BackendRequest&) { gate.wait(); });
  poll_loading_screen(env, connector, real_live(0.1));
  EXPECT_TRUE(env.lookups->in_flight());
  poll_loading_screen(env, connector, real_live(0.2));
  EXPECT_EQ(events_since(), (std::vector<std::string>{kRiotIdsShown, state_of(true, 2, "showing"), kRiotIdsShown,
                                                      state_of(true, 2, "showing")}));
  poll_loading_screen(env, connector, real_live(1.5));
  let_go.set_value();
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_FALSE(shell.window(kOverlayWindow)->visible);
  EXPECT_EQ(events_since().back(), state_of(false, 0, "hidden"));
  state->read([](const AppState& s) { EXPECT_FALSE(s.overlay_players_resolved); });
}

// The entry's session look-up is still out when a turn without live data
// finds the cache empty and reads the session again; by the time that turn
// would start a look-up of its own, the entry's has stored the names. The
// game's players are then looked up once, and shown once under their names.
TEST_F(LoadingScreen, ASessionLookUpThatEndsDuringATurnIsNotSentAgain) {
  answer_named_session();
  std::promise<void> let_go;
  auto gate = let_go.get_future().share();
  backend.on_request([gate](const test::BackendRequest&) { gate.wait(); });
  enter_in_progress(env, connector);
  ASSERT_TRUE(env.lookups->in_flight());
  // The turn's session read lets the entry's look-up finish before it answers.
  std::atomic<bool> answered{false};
  client.server().respond("GET", kSessionPath, [&](const test::RecordedRequest&) {
    if (answered.exchange(true)) return test::ScriptedAnswer::json("{}", 404);
    let_go.set_value();
    EXPECT_TRUE(lookups_done());
    return test::ScriptedAnswer::json(R"({"gameData":{"gameId":9,
      "teamOne":[{"summonerName":"Smolder Fan#EUW"}],"teamTwo":[{"summonerName":"Rival Main#NA1"}]}})");
  });
  const auto before = shell.events().size();
  poll_loading_screen(env, connector, std::nullopt);
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(std::ranges::count(events_since(before), std::string(kNamesShown)), 1);
  state->read([](const AppState& s) { EXPECT_TRUE(s.overlay_players_resolved); });
}

// A new game clears the cache while the last game's look-up is still out:
// its names, when they come, are neither stored nor shown for the new game.
TEST_F(LoadingScreen, ALookUpOfTheLastGameStoresNothingForTheNext) {
  std::promise<void> let_go;
  auto gate = let_go.get_future().share();
  backend.on_request([gate](const test::BackendRequest&) { gate.wait(); });
  poll_loading_screen(env, connector, real_live(0.1));
  ASSERT_TRUE(env.lookups->in_flight());
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json("{}", 404));
  enter_in_progress(env, connector);
  const auto before = shell.events().size();
  let_go.set_value();
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(before), std::vector<std::string>{});
  state->read([](const AppState& s) {
    EXPECT_TRUE(s.overlay_players.empty());
    EXPECT_FALSE(s.overlay_players_resolved);
  });
}

TEST_F(LoadingScreen, WithoutLiveDataTheCacheOrTheSessionIsShown) {
  // Neither the live data nor the session can be read.
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json("{}", 404));
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since(), (std::vector<std::string>{state_of(true, 0, "live_client_not_ready"),
                                                      R"(overlay:players {"players":[],"visible":true})",
                                                      state_of(true, 0, "showing_empty")}));
  // The session can be read: its players show, then their names.
  answer_named_session();
  auto before = shell.events().size();
  poll_loading_screen(env, connector, std::nullopt);
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(before),
            (std::vector<std::string>{state_of(true, 2, "live_client_not_ready"), kRiotIdsShown,
                                      state_of(true, 2, "showing"), kNamesShown, state_of(true, 2, "showing")}));
  // Now the cache answers without another look-up.
  before = shell.events().size();
  poll_loading_screen(env, connector, std::nullopt);
  ASSERT_TRUE(lookups_done());
  EXPECT_EQ(events_since(before), (std::vector<std::string>{state_of(true, 2, "live_client_not_ready"), kNamesShown,
                                                            state_of(true, 2, "showing")}));
  EXPECT_EQ(backend.requests().size(), 1u);
}

// The step works on the turn's read alone: live data it is not handed is not
// asked for again.
TEST_F(LoadingScreen, LiveDataPastTheLoadingScreenShowsTheGameStarted) {
  live.set_all_game_data(test::real_all_game_data(1.0));
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json("{}", 404));
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since().at(0), state_of(true, 0, "live_client_not_ready"));
  EXPECT_TRUE(live.requests().empty());

  const auto before = shell.events().size();
  poll_loading_screen(env, connector, real_live(1.0));
  EXPECT_EQ(events_since(before), (std::vector<std::string>{state_of(false, 0, "game_started"),
                                                            R"(overlay:players {"players":[],"visible":false})",
                                                            state_of(false, 0, "hidden")}));
  EXPECT_FALSE(shell.window(kOverlayWindow)->visible);
}

TEST_F(LoadingScreen, AnEmptyPlayerListShowsAnEmptyOverlay) {
  auto data = real_live(0.1);
  data.all_players.clear();
  poll_loading_screen(env, connector, data);
  EXPECT_EQ(events_since(), (std::vector<std::string>{R"(overlay:players {"players":[],"visible":true})",
                                                      state_of(true, 0, "showing_empty")}));
  EXPECT_EQ(watcher_lines().size(), 2u);  // the turn's first line and the show
}

TEST_F(LoadingScreen, ATeamOtherThanExactlyOrderIsChaos) {
  auto data = real_live(0.1);
  data.all_players[0].team = "order";
  backend.reply(test::kLookupPath, {500, "", "text/plain", {}});
  poll_loading_screen(env, connector, data);
  EXPECT_EQ(events_since().at(0),
            R"(overlay:players {"players":[{"name":"Smolder Fan#EUW","team":"CHAOS","teamIndex":0},)"
            R"({"name":"Rival Main#NA1","team":"CHAOS","teamIndex":1}],"visible":true})");
}

}  // namespace
}  // namespace fairwind
