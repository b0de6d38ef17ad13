// A bracket best-of-three played to 2-1 through the real program: the page
// sets the match, the client plays four games, and the back end receives live
// reports with both teams' objectives and each result exactly once, until the
// decided series ends the match.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace ev = game_event;

// Results and live reports both go to subpaths of this match path.
constexpr const char* kMatchPath = "/api/brackets/matches/m-bo3";

// Each game has four turns at game clock 0, 70, 140 and 210, with local creep rising 0 to 90. The
// label uses the last digit of the id, so 7004 is "game 4", as the test's wait_turn call expects.
GameStory bracket_game(std::uint64_t id, std::string champion, bool won, std::vector<json> events) {
  GameStory game;
  game.game_id = id;
  game.local_won = won;
  game.players = two_against_two(std::move(champion));
  game.clock = {0.0, 70.0, 140.0, 210.0};
  game.local_creep = {0, 30, 60, 90};
  game.events = std::move(events);
  game.label = "game " + std::to_string(id % 10);
  return game;
}

// The live report of a game's last turn (game clock 210), found by the local
// player's champion.
std::optional<json> last_live_report(const std::vector<test::BackendRequest>& reports, const std::string& champion) {
  // Bodies that are not JSON are skipped, because a parse without exceptions gives a discarded
  // value. The game is told apart by the first player's champion.
  for (const auto& request : reports) {
    const auto body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || body.value("gameTime", 0.0) != 210.0) continue;
    if (body["players"][0].value("championName", "") == champion) return json::parse(request.body);
  }
  return std::nullopt;
}

// Text search, used where the exact serialization matters, such as 210.0 written with its decimal
// point.
std::string last_live_report_text(const std::vector<test::BackendRequest>& reports, const std::string& champion) {
  for (const auto& request : reports)
    if (request.body.find(R"("gameTime":210.0,)") != std::string::npos &&
        request.body.find(R"("championName":")" + champion + "\"") != std::string::npos)
      return request.body;
  return {};
}

TEST_F(EndToEnd, BracketBestOfThreePlayedToTwoOne) {
  auto first = bracket_game(
      7001, "Ahri", true,
      {ev::champion_kill(60, "Me", "Rival"), ev::dragon(65, "Mate", "Fire"), ev::grubs(100, "Rival"),
       ev::grubs(101, "Rival"), ev::turret(130, "Me"), ev::turret(135, "Minion_T200L2S29N0178", "Turret_T1_R_03_A"),
       ev::herald(150, "Foe"), ev::inhibitor(200, "Me"), ev::baron(205, "Foe")});
  // Kills per turn. The end-of-game block takes the last value, so Ahri's result reports 3 kills.
  first.local_kills = {0, 1, 2, 3};
  // The client shows the same end of game twice: it is submitted once.
  first.after = {"EndOfGame", "EndOfGame"};
  auto second =
      bracket_game(7002, "Sylas", false,
                   {ev::dragon(60, "Rival", "Earth"), ev::herald(100, "Mate"), ev::dragon(120, "Foe", "HEXTECH"),
                    ev::turret(130, "Foe", "Turret_T1_C_05_A"), ev::turret(131, "rival", "Turret_T1_R_03_A"),
                    ev::inhibitor(190, "Rival", "Barracks_T1_C1")});
  second.local_kills = {0, 0, 0, 1};
  auto third = bracket_game(7003, "Orianna", true,
                            {ev::grubs(80, "Me"), ev::dragon(90, "Me", "Chemtech"), ev::turret(150, "Mate"),
                             ev::turret(160, "Me"), ev::baron(200, "Mate")});
  third.local_kills = {0, 2, 4, 6};
  // Played after the series is decided: nothing more goes to the match.
  auto fourth = bracket_game(7004, "Viktor", true, {});
  // Only two turns, so the fourth game is short.
  fourth.clock = {0.0, 30.0};
  fourth.after = {"EndOfGame", "EndOfGame"};
  // No opening turns; the four games are played back to back.
  client(story_of({}, {first, second, third, fourth}));

  const std::string secret = token("bo3");
  // The page sets the match as best of three, with a trailing slash on the back-end URL, then
  // marks ready. After the series-complete event and the test's fourth-game signal, it reads the
  // score. After the test's all-played signal, it reads the pending data and the status.
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_match", match_request("m-bo3", secret, backend_url() + "/", 3), "set-match"),
              step::mark("ready"), step::wait("lcu:series-complete"), step::signal("fourth-game"),
              step::call("get_series_score", nullptr, "score"), step::signal("all-played"),
              step::call("get_match_data", nullptr, "pending"), step::call("get_lcu_status", nullptr, "status"),
              step::mark("done")}}});
  start_program();
  // The client launches only after the match is set, so the first game already belongs to it.
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();

  ASSERT_TRUE(platform().wait_event("main", "lcu:series-complete", 1, 120s)) << platform().transcript();
  // Waits until the fourth game's first turn has been answered before letting the page read the
  // score.
  ASSERT_TRUE(client().wait_turn("game 4: InProgress 0"));
  platform().signal("fourth-game");
  ASSERT_TRUE(client().wait_end());
  // The fourth match-result event means the fourth game has ended, even though no submission
  // follows it.
  ASSERT_TRUE(platform().wait_event("main", "lcu:match-result", 4));
  platform().signal("all-played");
  ASSERT_TRUE(wait_for_main_mark("done"));

  // Each result once, with the page's token, in the back end's body form.
  const auto results = requests(backend(), "POST", std::string(kMatchPath) + "/lcu-result");
  // Three results for four games and a doubled end screen: each game of the series exactly once,
  // and nothing for the fourth game.
  ASSERT_EQ(results.size(), 3u);
  // gameDuration 1834.0 comes from the block's gameLength 1834, and kills come from the last
  // local_kills value: 3, 1 and 6.
  const std::string tail = R"(,"source":"LCU","summonerName":"Me#EUW"})";
  const std::vector<std::string> expected = {
      R"({"client":"desktop","gameData":{"championName":"Ahri","gameDuration":1834.0,"gameId":7001,)"
      R"("gameMode":"CLASSIC","timestamp":"<time>"},"kda":{"assists":5,"deaths":2,"kills":3},"result":"WIN")" +
          tail,
      R"({"client":"desktop","gameData":{"championName":"Sylas","gameDuration":1834.0,"gameId":7002,)"
      R"("gameMode":"CLASSIC","timestamp":"<time>"},"kda":{"assists":5,"deaths":2,"kills":1},"result":"LOSE")" +
          tail,
      R"({"client":"desktop","gameData":{"championName":"Orianna","gameDuration":1834.0,"gameId":7003,)"
      R"("gameMode":"CLASSIC","timestamp":"<time>"},"kda":{"assists":5,"deaths":2,"kills":6},"result":"WIN")" +
          tail};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(with_time_stamp_hidden(results[i].body), expected[i]);
    EXPECT_EQ(results[i].header("Authorization"), "Bearer " + secret);
    EXPECT_EQ(results[i].header("Content-Type"), "application/json");
  }

  // Live reports in every game of the series, objectives credited by the
  // game's own event names, structure ids (a minion's turret too) and
  // tagless killer names; none after the series.
  const auto live = requests(backend(), "POST", std::string(kMatchPath) + "/live-data");
  for (const auto& request : live) EXPECT_EQ(request.header("Authorization"), "Bearer " + secret);
  // Exact text, since key order and the decimal form matter. The local player's level 4 is 1 +
  // turn 3, gold 800.5 is 500.5 + 100 × 3, and the other players' creep 21 is 7 × 3. Rival's two
  // HordeKill events give grubsTeam2 2, and the Fire dragon is reported in lowercase.
  EXPECT_EQ(last_live_report_text(live, "Ahri"),
            R"({"activeSummoner":"Me#EUW","gameMode":"CLASSIC","gameTime":210.0,"objectives":{"baronTeam1":0,)"
            R"("baronTeam2":1,"dragonsTeam1":[{"type":"fire"}],"dragonsTeam2":[],"grubsTeam1":0,"grubsTeam2":2,)"
            R"("heraldTeam1":0,"heraldTeam2":1,"inhibitorsTeam1":1,"inhibitorsTeam2":0,"towersTeam1":1,)"
            R"("towersTeam2":1},"players":[{"championLevel":4,"championName":"Ahri","creepScore":90,)"
            R"("currentGold":800.5,"kda":{"assists":1,"deaths":0,"kills":3},"summonerName":"Me#EUW","team":"ORDER"},)"
            R"({"championName":"Leona","creepScore":21,"kda":{"assists":1,"deaths":0,"kills":0},)"
            R"("summonerName":"Mate#EUW","team":"ORDER"},{"championName":"Zed","creepScore":21,)"
            R"("kda":{"assists":1,"deaths":0,"kills":0},"summonerName":"Rival#NA1","team":"CHAOS"},)"
            R"({"championName":"Lux","creepScore":21,"kda":{"assists":1,"deaths":0,"kills":0},)"
            R"("summonerName":"Foe#NA1","team":"CHAOS"}]})");
  const auto second_report = last_live_report(live, "Sylas");
  ASSERT_TRUE(second_report);
  // Second game: the lowercase killer "rival" still counts for team 2, giving two towers there,
  // and dragon types are lowercased.
  EXPECT_EQ((*second_report)["objectives"],
            json::parse(
                R"({"baronTeam1":0,"baronTeam2":0,"dragonsTeam1":[],"dragonsTeam2":[{"type":"earth"},
              {"type":"hextech"}],"grubsTeam1":0,"grubsTeam2":0,"heraldTeam1":1,"heraldTeam2":0,
              "inhibitorsTeam1":0,"inhibitorsTeam2":1,"towersTeam1":0,"towersTeam2":2})"));
  const auto third_report = last_live_report(live, "Orianna");
  ASSERT_TRUE(third_report);
  EXPECT_EQ((*third_report)["objectives"],
            json::parse(
                R"({"baronTeam1":1,"baronTeam2":0,"dragonsTeam1":[{"type":"chemtech"}],"dragonsTeam2":[],
              "grubsTeam1":1,"grubsTeam2":0,"heraldTeam1":0,"heraldTeam2":0,"inhibitorsTeam1":0,
              "inhibitorsTeam2":0,"towersTeam1":2,"towersTeam2":0})"));
  // No live report carries the fourth game's champion, because the series is already over.
  EXPECT_TRUE(std::ranges::none_of(live, [](const auto& r) { return r.body.find("Viktor") != std::string::npos; }));

  // What the page saw: the score after every game, the decision once.
  EXPECT_EQ(
      payload_texts(platform().events("main", "lcu:result-submitted")),
      (std::vector<std::string>{
          R"({"gameId":7001,"matchId":"m-bo3","seriesComplete":false,"seriesScore":[1,0],"success":true,"win":true})",
          R"({"gameId":7002,"matchId":"m-bo3","seriesComplete":false,"seriesScore":[1,1],"success":true,"win":false})",
          R"({"gameId":7003,"matchId":"m-bo3","seriesComplete":true,"seriesScore":[2,1],"success":true,"win":true})"}));
  EXPECT_EQ(payload_texts(platform().events("main", "lcu:series-complete")),
            (std::vector<std::string>{R"({"bestOf":3,"losses":1,"matchId":"m-bo3","wins":2})"}));
  // The page's live event carries gameTime as 210, while the back end got 210.0.
  const auto live_events = platform().events("main", "lcu:live-game");
  EXPECT_TRUE(std::ranges::any_of(
      live_events,
      [](const PageReport& r) {
        return r.text() ==
               R"({"activeSummoner":"Me#EUW","gameMode":"CLASSIC","gameTime":210,"players":[{"championLevel":4,)"
               R"("championName":"Ahri","creepScore":90,"currentGold":800.5,"kda":{"assists":1,"deaths":0,"kills":3},)"
               R"("summonerName":"Me#EUW","team":"ORDER"},{"championName":"Leona","creepScore":21,)"
               R"("kda":{"assists":1,"deaths":0,"kills":0},"summonerName":"Mate#EUW","team":"ORDER"},)"
               R"({"championName":"Zed","creepScore":21,"kda":{"assists":1,"deaths":0,"kills":0},)"
               R"("summonerName":"Rival#NA1","team":"CHAOS"},{"championName":"Lux","creepScore":21,)"
               R"("kda":{"assists":1,"deaths":0,"kills":0},"summonerName":"Foe#NA1","team":"CHAOS"}]})";
      }))
      << live_events.size() << " live events";

  const auto set = platform().wait_answer("main", "set-match");
  const auto score = platform().wait_answer("main", "score");
  const auto pending = platform().wait_answer("main", "pending");
  const auto status = platform().wait_answer("main", "status");
  ASSERT_TRUE(set && score && pending && status);
  EXPECT_EQ(set->text(), "null");
  EXPECT_EQ(score->text(), "[2,1]");
  // The game after the series stays with the page: no match takes it.
  EXPECT_EQ(pending->value()["gameId"], 7004);
  EXPECT_EQ(status->text(), R"({"connected":true,"phase":"EndOfGame","summonerName":"Me#EUW","hasMatchData":true})");
  // Four match-result events, one per game; the doubled EndOfGame adds none.
  EXPECT_EQ(count_events(platform().reports(), "main", "lcu:match-result"), 4u);
}

}  // namespace
}  // namespace fairwind::e2e
