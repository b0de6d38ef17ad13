// A one-versus-one best-of-three decided by win conditions: the local player
// destroys a turret in the first game (reported once, although the event
// stays in the game's list), loses the second, and reaches a creep score of
// 100 in the third at the same game second as the first hit.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace ev = game_event;

GameStory duel(std::uint64_t id, std::string champion, bool won) {
  GameStory game;
  game.game_id = id;
  game.local_won = won;
  game.players = one_against_one(std::move(champion));
  game.label = "game " + std::to_string(id % 10);
  return game;
}

TEST_F(EndToEnd, OneVersusOneBestOfThreeDecidedByWinConditions) {
  auto first = duel(7101, "Ahri", true);
  first.clock = {0.0, 30.0, 61.5, 95.0, 130.0};
  first.local_creep = {0, 10, 20, 30, 40};
  first.events = {ev::turret(60.0, "Me")};
  auto second = duel(7102, "Sylas", false);
  second.clock = {0.0, 40.0, 80.0, 120.0};
  second.local_creep = {0, 20, 40, 60};
  second.events = {ev::champion_kill(70.0, "Rival", "Me"), ev::turret(100.0, "Rival")};
  auto third = duel(7103, "Orianna", true);
  third.clock = {0.0, 40.0, 61.9, 90.0};
  third.local_creep = {0, 99, 104, 110};
  third.local_kills = {0, 0, 1, 1};
  third.events = {ev::champion_kill(50.0, "Me", "Rival")};
  client(story_of({}, {first, second, third}));

  const std::string secret = token("duel");
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_1v1_match", match_request("m-1v1", secret, backend_url(), 3), "set-duel"),
              step::mark("ready"), step::wait("lcu:series-complete"), step::mark("done")}}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();
  ASSERT_TRUE(wait_for_main_mark("done", 120s))
      << "the series never ended; win-condition reports received: "
      << requests(backend(), "POST", "/api/brackets/matches/m-1v1/win-condition").size();
  ASSERT_TRUE(client().wait_end());

  // One accepted report per won game, none for the lost one.
  const auto reports = requests(backend(), "POST", "/api/brackets/matches/m-1v1/win-condition");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].body, R"({"condition":"TowerDestroyed","gameTime":61.5,"winnerSummonerName":"Me#EUW"})");
  EXPECT_EQ(reports[1].body, R"({"condition":"CreepScore100","gameTime":61.9,"winnerSummonerName":"Me#EUW"})");
  for (const auto& report : reports) {
    EXPECT_EQ(report.header("Authorization"), "Bearer " + secret);
    EXPECT_EQ(report.header("Content-Type"), "application/json");
  }
  // No bracket match is active: no result and no live report goes out.
  EXPECT_TRUE(requests(backend(), "POST", "/api/brackets/matches/m-1v1/lcu-result").empty());
  EXPECT_TRUE(requests(backend(), "POST", "/api/brackets/matches/m-1v1/live-data").empty());

  EXPECT_EQ(payload_texts(platform().events("main", "lcu:1v1-win-detected")),
            (std::vector<std::string>{R"({"winnerSummoner":"Me#EUW","condition":"TowerDestroyed","gameTime":61.5})",
                                      R"({"winnerSummoner":"Me#EUW","condition":"CreepScore100","gameTime":61.9})"}));
  EXPECT_EQ(payload_texts(platform().events("main", "lcu:result-submitted")),
            (std::vector<std::string>{R"({"matchId":"m-1v1","seriesComplete":false,"seriesScore":[1,0],"success":true,)"
                                      R"("via1v1WinCondition":true,"win":true})",
                                      R"({"matchId":"m-1v1","seriesComplete":true,"seriesScore":[2,1],"success":true,)"
                                      R"("via1v1WinCondition":true,"win":true})"}));
  EXPECT_EQ(payload_texts(platform().events("main", "lcu:series-complete")),
            (std::vector<std::string>{R"({"bestOf":3,"losses":1,"matchId":"m-1v1","wins":2})"}));
  const auto set = platform().wait_answer("main", "set-duel");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->text(), "null");
}

}  // namespace
}  // namespace fairwind::e2e
