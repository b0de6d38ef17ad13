// A bracket game as real clients play it out: minions, the Rift Herald and a
// turret take structures, the structure ids follow the 2021, 2025 and 2026
// namings, the Practice Tool's dummy sits among the players, the client goes
// through Reconnect before its statistics, and its end-of-game block names
// players the 2026 way (summonerName the game name alone). The back end gets
// every structure for the team that took it and one result for "Me#EUW".
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
namespace ev = game_event;

constexpr const char* kMatchPath = "/api/brackets/matches/m-real";

GameStory real_game() {
  GameStory game;
  game.game_id = 7601;
  game.local_won = true;
  game.players = two_against_two("Sylas");
  game.clock = {0.0, 70.0, 140.0, 210.0};
  game.local_creep = {0, 20, 40, 60};
  game.events = {
      ev::turret(60.0, "Minion_T200L2S05N0027", "Turret_T100_L2_P3_1509986696"),
      ev::turret(65.0, "Me", "Turret_T200_L1_P3_2254202041"),
      ev::turret(100.0, "Minion_T100L0S05N0029", "Turret_T200_L0_P3_511845594"),
      ev::inhibitor(130.0, "RiftHeraldMercenary", "Barracks_T2_L1"),
      ev::turret(150.0, "Turret_TChaos_L1_P1", "Turret_TOrder_L1_P2"),
      {{"EventID", 0},
       {"EventName", "AtakhanKill"},
       {"EventTime", 160.0},
       {"KillerName", "Rival"},
       {"Stolen", "False"}},
      ev::turret(200.0, "Minion_T200L0S07N0042", "Turret_T100_L0_P3_3795288474"),
  };
  game.after = {"Reconnect", "WaitingForStats", "PreEndOfGame", "EndOfGame"};
  game.ending_with_block = 1;
  return game;
}

// The turns of the game with the dummy among the live players and the block
// in its 2026 form.
std::vector<ClientTurn> real_turns(const GameStory& game) {
  auto turns = turns_of(game);
  for (auto& turn : turns) {
    if (turn.live) {
      (*turn.live)["allPlayers"].push_back({{"championName", ""},
                                            {"isBot", true},
                                            {"riotId", ""},
                                            {"riotIdGameName", ""},
                                            {"scores", {{"error", "Unable to find player"}}},
                                            {"summonerName", "Unknown"},
                                            {"team", "ORDER"}});
    }
    if (turn.eog) {
      for (auto& team : (*turn.eog)["teams"])
        for (auto& player : team["players"]) player["summonerName"] = player["riotIdGameName"];
    }
  }
  return turns;
}

TEST_F(EndToEnd, RealShapedGameCountsMinionTakenTurretsAndNamesPlayersByRiotId) {
  client(real_turns(real_game()));
  const std::string secret = token("real");
  platform({{"preloader", {step::emit("preloader:ready")}},
            {"main",
             {step::call("set_active_match", match_request("m-real", secret, backend_url(), 3), "set-match"),
              step::mark("ready"), step::wait("lcu:result-submitted"), step::mark("done")}}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  client().launch();
  ASSERT_TRUE(wait_for_main_mark("done", 120s)) << platform().transcript();
  ASSERT_TRUE(client().wait_end());

  // Every turn of the game reached the back end, the dummy left out; the
  // last one counts each structure for the team that took it.
  const auto live = requests(backend(), "POST", std::string(kMatchPath) + "/live-data");
  std::optional<json> last;
  for (const auto& request : live) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + secret);
    const auto body = json::parse(request.body);
    EXPECT_EQ(body["players"].size(), 4u);
    if (body["gameTime"] == 210.0) last = body;
  }
  ASSERT_TRUE(last) << live.size() << " live reports";
  EXPECT_EQ((*last)["objectives"],
            json::parse(R"({"baronTeam1":0,"baronTeam2":0,"dragonsTeam1":[],"dragonsTeam2":[],"grubsTeam1":0,
              "grubsTeam2":0,"heraldTeam1":0,"heraldTeam2":0,"inhibitorsTeam1":1,"inhibitorsTeam2":0,
              "towersTeam1":2,"towersTeam2":3})"));

  // One result, found through the account's puuid, its players by Riot ID.
  const auto results = requests(backend(), "POST", std::string(kMatchPath) + "/lcu-result");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(with_time_stamp_hidden(results[0].body),
            R"({"client":"desktop","gameData":{"championName":"Sylas","gameDuration":1834.0,"gameId":7601,)"
            R"("gameMode":"CLASSIC","timestamp":"<time>"},"kda":{"assists":5,"deaths":2,"kills":0},"result":"WIN",)"
            R"("source":"LCU","summonerName":"Me#EUW"})");
  const auto shown = platform().events("main", "lcu:match-result");
  ASSERT_EQ(shown.size(), 1u);
  std::vector<std::string> names;
  const json result = shown[0].payload();
  for (const auto& player : result["players"]) names.push_back(player["summonerName"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Me#EUW", "Mate#EUW", "Rival#NA1", "Foe#NA1"}));
}

}  // namespace
}  // namespace fairwind::e2e
