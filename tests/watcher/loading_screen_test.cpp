// The loading-screen overlay step: which list the overlay shows in each
// branch, the events in their order and the log lines.
#include "watcher/loading_screen.hpp"

#include <gtest/gtest.h>

#include "watcher/step_fixture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::real_live;

constexpr const char* kSessionPath = "/lol-gameflow/v1/session";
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

TEST_F(LoadingScreen, SessionPlayersShownOnEntryThenLiveRiotIdsThenTheCache) {
  answer_named_session();
  backend.reply(test::kLookupPath,
                {200, R"([{"riotId":"Smolder Fan#EUW","discordName":"from session"}])", "application/json", {}});
  enter_in_progress(env, connector);
  const auto entered = events_since();
  ASSERT_EQ(entered.size(), 3u);
  EXPECT_EQ(entered[0], state_of(false, 0, "phase_in_progress"));
  EXPECT_NE(entered[1].find(R"("name":"from session")"), std::string::npos) << entered[1];
  EXPECT_EQ(entered[2], state_of(true, 2, "showing"));
  EXPECT_EQ(watcher_lines().at(0), "InProgress: показываем оверлей с 2 игроками из session (LCU)");

  const auto before = shell.events().size();
  poll_loading_screen(env, connector, real_live(0.5));
  const auto turn = events_since(before);
  ASSERT_EQ(turn.size(), 4u);
  EXPECT_EQ(turn[0], std::string(kRiotIdsShown));
  EXPECT_NE(turn[2].find(R"("name":"from session")"), std::string::npos) << turn[2];
  EXPECT_EQ(backend.requests().size(), 1u);  // the resolved cache is not looked up again
}

TEST_F(LoadingScreen, TheCurrentClientsNamelessSessionLeavesTheOverlayToTheLiveData) {
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json(test::real_session(7001).dump()));
  enter_in_progress(env, connector);
  EXPECT_EQ(events_since(), std::vector<std::string>{state_of(false, 0, "phase_in_progress")});
  EXPECT_TRUE(backend.requests().empty());

  poll_loading_screen(env, connector, real_live(0.0));
  EXPECT_EQ(events_since(1), (std::vector<std::string>{kRiotIdsShown, state_of(true, 2, "showing"), kNamesShown,
                                                       state_of(true, 2, "showing")}));
  EXPECT_EQ(backend.requests().at(0).body, R"({"riotIds":["Smolder Fan#EUW","Rival Main#NA1"]})");
  EXPECT_EQ(
      watcher_lines(),
      (std::vector<std::string>{
          R"(poll_loading_screen: game_time=0, all_players.len()=2, summoners=["Smolder Fan#EUW", "Rival Main#NA1"])",
          "poll_loading_screen: game_time=0 (< 1), показываем 2 игроков", "Overlay: show() выполнен, игроков 2",
          R"(poll_loading_screen: после резолва players.len()=2, names=["Rival Main#NA1", "smolder"])",
          "Overlay: show() выполнен, игроков 2"}));
}

// Sound form: with nothing cached, a failed look-up keeps the Riot IDs on
// screen instead of following them with an empty overlay.
TEST_F(LoadingScreen, AFailedLookUpKeepsTheRiotIdsShown) {
  backend.reply(test::kLookupPath, {502, "", "text/plain", {}});
  poll_loading_screen(env, connector, real_live(0.25));
  EXPECT_EQ(events_since(), (std::vector<std::string>{kRiotIdsShown, state_of(true, 2, "showing")}));
  EXPECT_TRUE(shell.window(kOverlayWindow)->visible);
  state->read([](const AppState& s) { EXPECT_FALSE(s.overlay_players_resolved); });
}

TEST_F(LoadingScreen, WithoutLiveDataTheCacheOrTheSessionIsShown) {
  // Neither the live data nor the session can be read.
  client.answer("GET", kSessionPath, test::ScriptedAnswer::json("{}", 404));
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since(), (std::vector<std::string>{state_of(true, 0, "live_client_not_ready"),
                                                      R"(overlay:players {"players":[],"visible":true})",
                                                      state_of(true, 0, "showing_empty")}));
  // The session can be read: its players are resolved and shown.
  answer_named_session();
  auto before = shell.events().size();
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since(before), (std::vector<std::string>{state_of(true, 2, "live_client_not_ready"), kNamesShown,
                                                            state_of(true, 2, "showing")}));
  // Now the cache answers without another look-up.
  before = shell.events().size();
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since(before).size(), 3u);
  EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(LoadingScreen, LiveDataItReadsItselfMayShowTheGameStarted) {
  live.set_all_game_data(test::real_all_game_data(1.0));
  poll_loading_screen(env, connector, std::nullopt);
  EXPECT_EQ(events_since(), (std::vector<std::string>{state_of(false, 0, "game_started"),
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
