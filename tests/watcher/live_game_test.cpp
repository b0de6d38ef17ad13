// The live game turn: objectives from the game's event log (in the shapes the
// game really sends), the payload and report forms, the report to the bracket
// match, and the live counters.
#include "watcher/live_game.hpp"

#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "support/log_capture.hpp"
#include "watcher/step_fixture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::real_live;

// Starts from a default TeamObjectives and applies the change, so each expected value names only
// its non-zero fields.
TeamObjectives objectives(std::function<void(TeamObjectives&)> change) {
  TeamObjectives o;
  change(o);
  return o;
}

// Champion and scores are fixed. The optional game name lets a case make the killer match a newer
// name than the summoner name.
LivePlayer live_player(std::string summoner_name, std::string team, std::optional<std::string> game_name = {}) {
  return {std::move(summoner_name), "Ahri", std::move(team), {}, std::move(game_name)};
}

// A turret's fall as the first shape of the event gave it: no structure id.
json no_id(const char* killer) { return {{"EventName", "TurretKill"}, {"KillerName", killer}}; }

TEST(CountTeamObjectives, CreditsTheKillersTeam) {
  // These two players are the ones the killer names in the cases resolve against: Smolder Fan on
  // ORDER counts as team 1, and Rival Main on CHAOS counts as team 2.
  const std::vector<LivePlayer> real = real_live(1.0).all_players;
  // The events as a list: a braced list of one json would be an array for
  // g++ but a copy of the event for clang.
  const auto events = [](std::vector<json> list) { return std::optional<json>(json{{"Events", std::move(list)}}); };
  struct Case {
    std::string name;
    std::optional<json> events;
    std::optional<TeamObjectives> expected;
    std::vector<LivePlayer> players;
  };
  // An absent log gives no result at all, while a log that is present but misshapen gives zero
  // counts. The optional return tells "no data" apart from "nothing happened".
  const std::vector<Case> cases = {
      {"no event log", std::nullopt, std::nullopt, real},
      {"an event log without a list", json{{"Other", 1}}, TeamObjectives{}, real},
      {"a list that is no array", json{{"Events", json::object()}}, TeamObjectives{}, real},
      {"an event log that is no object", json::array(), TeamObjectives{}, real},
      {"the game's names, killers without their tags",
       events({test::turret_killed("Smolder Fan", 300), test::inhib_killed("Rival Main", 900, "Barracks_T1_L1"),
               test::horde_kill("Rival Main", 400), test::dragon_kill("Rival Main", "Fire", 500)}),
       objectives([](TeamObjectives& o) {
         o.towers_team1 = 1;
         o.inhibitors_team2 = 1;
         o.grubs_team2 = 1;
         o.dragons_team2 = {{"fire"}};
       }),
       real},
      {"the first names, whole Riot IDs in another case",
       events({{{"EventName", "TurretKill"}, {"KillerName", "smolder fan#euw"}},
               {{"EventName", "InhibitorKill"}, {"KillerName", "RIVAL MAIN#NA1"}},
               {{"EventName", "VoidGrubKill"}, {"KillerName", "Smolder Fan"}},
               {{"EventName", "HeraldKill"}, {"KillerName", "Smolder Fan"}},
               {{"EventName", "BaronKill"}, {"KillerName", "Rival Main"}}}),
       objectives([](TeamObjectives& o) {
         // A killer matches a player's full name with its tag in any letter case, or the name
         // without its tag.
         o.towers_team1 = 1;
         o.inhibitors_team2 = 1;
         o.grubs_team1 = 1;
         o.herald_team1 = 1;
         o.baron_team2 = 1;
       }),
       real},
      {"without a structure id, minions and turrets credit nobody",
       events({no_id("Minion_T200L2S29N0178"), no_id("Turret_T1_L_03_A"), no_id("")}), TeamObjectives{}, real},
      {"dragons in event order, stolen or not, types lower-cased",
       events({test::dragon_kill("Rival Main", "Elder", 1),
               test::dragon_kill("Rival Main", "Hextech", 2),
               [] {
                 // The type is lower-cased beyond ASCII, and a stolen dragon still counts for the
                 // killer's team.
                 auto e = test::dragon_kill("Smolder Fan", "ΣΟΦΟΣ", 3);
                 e["Stolen"] = "True";
                 return e;
               }(),
               {{"EventName", "DragonKill"}, {"KillerName", "Smolder Fan"}},
               {{"EventName", "DragonKill"}, {"KillerName", "Smolder Fan"}, {"DragonType", 4}}}),
       objectives([](TeamObjectives& o) {
         o.dragons_team2 = {{"elder"}, {"hextech"}};
         // Event order is kept, and a missing or non-string DragonType is recorded as "dragon".
         o.dragons_team1 = {{"σοφος"}, {"dragon"}, {"dragon"}};
       }),
       real},
      {"other names and malformed events count for nobody",
       events({test::champion_kill("Smolder Fan", "Rival Main", 5),
               json("TurretKilled"),
               json::array({1}),
               {{"EventName", "TurretKilled"}},
               {{"EventName", 5}, {"KillerName", "Smolder Fan"}},
               {{"EventName", "TurretKilled"}, {"KillerName", json::array({"Smolder Fan"})}}}),
       TeamObjectives{}, real},
      {"team texts compare exactly",
       events({no_id("Low"), no_id("Neutral"), no_id("Red")}),
       objectives([](TeamObjectives& o) { o.towers_team2 = 1; }),
       {live_player("Low#1", "order"), live_player("Neutral#1", "NEUTRAL"), live_player("Red#1", "CHAOS")}},
      {"the Riot ID's game name, when the summoner name is an older one",
       events({no_id("New Name")}),
       objectives([](TeamObjectives& o) { o.towers_team2 = 1; }),
       {live_player("Old Name", "CHAOS", "New Name")}},
      {"the first player the killer names decides",
       events({no_id("Twin")}),
       objectives([](TeamObjectives& o) { o.towers_team2 = 1; }),
       {live_player("Twin#2", "CHAOS"), live_player("Twin", "ORDER")}},
      {"an empty killer names nobody by tag or game name",
       events({no_id("")}),
       TeamObjectives{},
       {live_player("#EUW", "ORDER", "")}},
  };
  // In "team texts compare exactly", only "CHAOS" credits a team; "order" in lower case and
  // "NEUTRAL" credit nobody. In "the first player the killer names decides", "Twin" matches
  // "Twin#2" on CHAOS before the exact "Twin" on ORDER.
  for (const auto& c : cases) {
    std::optional<LiveEventLog> log;
    // The events go through text and the strict reader, so the log is parsed as a reply from the
    // game would be.
    if (c.events) log = read_live_event_log(read_json_strict(c.events->dump()).value());
    EXPECT_EQ(count_team_objectives(log, c.players), c.expected) << c.name;
  }
}

// Sound form: a structure counts for the team that did not own it, as its id
// tells in each naming the game has used, whoever destroyed it; the killer's
// team only when the id tells no owner. Epic monsters stay with the killer.
TEST(CountTeamObjectives, StructuresCountByTheirOwnerInEveryNaming) {
  const std::vector<LivePlayer> players = real_live(1.0).all_players;  // Smolder Fan ORDER, Rival Main CHAOS
  struct Case {
    const char* event;
    const char* member;  // the member naming the structure; null: none
    const char* id;
    const char* killer;
    std::function<void(TeamObjectives&)> expected;
  };
  // Each builder sets both counters of its kind, so every case states both team totals, zeros
  // included.
  const auto towers = [](std::uint32_t t1, std::uint32_t t2) {
    return [=](TeamObjectives& o) {
      o.towers_team1 = t1;
      o.towers_team2 = t2;
    };
  };
  const auto inhibitors = [](std::uint32_t t1, std::uint32_t t2) {
    return [=](TeamObjectives& o) {
      o.inhibitors_team1 = t1;
      o.inhibitors_team2 = t2;
    };
  };
  // Worked example: "Turret_T1_C_05_A" belongs to team 1, so its fall counts towers(0, 1) even
  // though a team-2 minion destroyed it.
  const Case cases[] = {
      // 2021: T1/T2, inhibitors as "Barracks".
      {"TurretKilled", "TurretKilled", "Turret_T1_C_05_A", "Minion_T200L2S29N0178", towers(0, 1)},
      {"TurretKilled", "TurretKilled", "Turret_T2_L_03_A", "Minion_T100L2S29N0178", towers(1, 0)},
      {"TurretKilled", "TurretKilled", "Turret_T2_R_03_A", "Smolder Fan", towers(1, 0)},
      {"InhibKilled", "InhibKilled", "Barracks_T1_L1", "RiftHeraldMercenary", inhibitors(0, 1)},
      // 2025: T100/T200, "Inhib", a turret taking a turret.
      {"TurretKilled", "TurretKilled", "Turret_T100_L2_P3_1509986696", "Turret_T200_L1_P1_2220646803", towers(0, 1)},
      {"TurretKilled", "TurretKilled", "Turret_T200_L0_P3_511845594", "Rival Main", towers(1, 0)},
      {"InhibKilled", "InhibKilled", "Inhib_T100_L2_P1_2669080337", "Minion_T200L2S18N0110", inhibitors(0, 1)},
      {"InhibKilled", "InhibKilled", "Inhib_T200_L2_P1_2351107073", "Smolder Fan", inhibitors(1, 0)},
      // 2026: TOrder/TChaos, in any letter case; no killer at all.
      {"TurretKilled", "TurretKilled", "Turret_TOrder_L1_P3", "", towers(0, 1)},
      {"TurretKilled", "TurretKilled", "Turret_TCHAOS_L1_P3", "Minion_TChaos_1", towers(1, 0)},
      {"InhibKilled", "InhibKilled", "Inhib_TChaos_L0_P1", "Smolder Fan", inhibitors(1, 0)},
      // Ids that tell no owner: the killer's team, or nobody.
      {"TurretKilled", "TurretKilled", "Turret_T3_L1_P3", "Rival Main", towers(0, 1)},
      {"TurretKilled", "TurretKilled", "TurretT1", "smolder fan#euw", towers(1, 0)},
      {"TurretKilled", "TurretKilled", "", "Minion_T100L2S29N0178", towers(0, 0)},
      {"TurretKilled", nullptr, nullptr, "Smolder Fan", towers(1, 0)},
      {"InhibKilled", nullptr, nullptr, "Minion_T200L2S18N0110", inhibitors(0, 0)},
      // The id is read from the event's own member only.
      {"TurretKilled", "InhibKilled", "Turret_T1_C_05_A", "Smolder Fan", towers(1, 0)},
      // Epic monsters keep counting for the killer's team.
      {"HeraldKill", "TurretKilled", "Turret_T1_C_05_A", "Smolder Fan", [](TeamObjectives& o) { o.herald_team1 = 1; }},
      {"BaronKill", nullptr, nullptr, "Minion_T100L2S29N0178", [](TeamObjectives&) {}},
  };
  // In the case where the turret id sits under "InhibKilled" on a TurretKilled event, no id is
  // read. Smolder Fan's team then gets the tower, giving towers(1, 0).
  for (const auto& c : cases) {
    // EventID and EventTime complete the event's usual shape. The id member is added only when
    // named, so the cases without an id carry none.
    json event = {{"EventName", c.event}, {"KillerName", c.killer}, {"EventID", 3}, {"EventTime", 90.0}};
    if (c.member != nullptr) event[c.member] = c.id;
    const auto log = read_live_event_log(read_json_strict(json{{"Events", json::array({event})}}.dump()).value());
    EXPECT_EQ(count_team_objectives(log, players), objectives(c.expected)) << event.dump();
  }
}

// The objectives type has no Atakhan field, so a debug line counting such events is its only
// trace. The turret in the same log is still counted.
TEST(CountTeamObjectives, AtakhanHasNoFieldAndIsOnlyLogged) {
  test::CapturedLog log{"debug"};
  const auto live =
      real_live(1300.0, json::array({{{"EventName", "AtakhanKill"}, {"KillerName", "Smolder Fan"}, {"Stolen", "False"}},
                                     test::turret_killed("Smolder Fan", 1250.0)}));
  EXPECT_EQ(count_team_objectives(live.events, live.all_players),
            objectives([](TeamObjectives& o) { o.towers_team1 = 1; }));
  // A single record means that counting logs nothing else here at debug level.
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].message, "objectives: 1 AtakhanKill event(s) not reported");
  EXPECT_EQ(log.records()[0].level, log::Level::Debug);
}

// The expected texts list keys in byte order at every level and are compared whole, byte for byte.
TEST(LiveGameForms, PayloadAndReportKeysInByteOrder) {
  auto live = real_live(300.5, json::array({test::turret_killed("Smolder Fan", 290.0)}));
  // Level and gold are set only on the active player, so only the own entry may carry
  // championLevel and currentGold; the other entry leaves both keys out.
  live.active_player->level = 11;
  live.active_player->current_gold = 500.5;
  // The scores are kills, deaths, assists and creep score, as the expected kda and creepScore
  // show.
  live.all_players[0].scores = {3, 1, 4, 57};
  const std::optional<std::string> own = live.active_player->summoner_name;
  const auto players = live_player_stats(live, own);
  const std::string players_text =
      R"([{"championLevel":11,"championName":"Smolder","creepScore":57,"currentGold":500.5,)"
      R"("kda":{"assists":4,"deaths":1,"kills":3},"summonerName":"Smolder Fan#EUW","team":"ORDER"},)"
      R"({"championName":"Zed","creepScore":0,"kda":{"assists":0,"deaths":0,"kills":0},)"
      R"("summonerName":"Rival Main#NA1","team":"CHAOS"}])";
  EXPECT_EQ(
      fairwind::json::to_text(live_game_update(live, own, players)),
      R"({"activeSummoner":"Smolder Fan#EUW","gameMode":"CLASSIC","gameTime":300.5,"players":)" + players_text + "}");
  // The report body is the update with an "objectives" object between gameTime and players. The
  // single turret event gives towersTeam1 1.
  EXPECT_EQ(live_data_report_body(live, own, players, count_team_objectives(live.events, live.all_players)),
            R"({"activeSummoner":"Smolder Fan#EUW","gameMode":"CLASSIC","gameTime":300.5,"objectives":)"
            R"({"baronTeam1":0,"baronTeam2":0,"dragonsTeam1":[],"dragonsTeam2":[],"grubsTeam1":0,"grubsTeam2":0,)"
            R"("heraldTeam1":0,"heraldTeam2":0,"inhibitorsTeam1":0,"inhibitorsTeam2":0,"towersTeam1":1,)"
            R"("towersTeam2":0},"players":)" +
                players_text + "}");

  live.active_player.reset();
  live.events.reset();
  // With no active player, no events and a NaN game time, the body writes null for activeSummoner,
  // gameTime and objectives.
  live.game_data.game_time = std::nan("");
  const auto anonymous = live_player_stats(live, std::nullopt);
  // Without an own name, no player gets a level or gold, even though the data still holds them.
  for (const auto& p : anonymous) EXPECT_FALSE(p.champion_level || p.current_gold) << p.summoner_name;
  const std::string body = live_data_report_body(live, std::nullopt, anonymous, std::nullopt);
  EXPECT_TRUE(body.starts_with(R"({"activeSummoner":null,"gameMode":"CLASSIC","gameTime":null,"objectives":null,)"))
      << body;
}

using LiveGameTurn = test::StepFixture;

TEST_F(LiveGameTurn, ReportsToTheBracketMatchAndKeepsTheCounters) {
  state->write([&](AppState& s) {
    // The match URL ends in a slash, yet the expected path has a single slash after the host. The
    // 1v1 match, set up as well, gets no report.
    s.active_match = ActiveMatch{"m-7", "t-1", Secret("bearer-7"), backend.base_url() + "/", 3};
    s.active_1v1_match = ActiveMatch{"v-1", "t-1", Secret("bearer-v"), backend.base_url(), 3};
  });
  auto data = real_live(120.0, json::array({test::dragon_kill("Rival Main", "Air", 100)}));
  data.all_players[0].scores = {2, 0, 1, 40};
  // One turn posts the report, emits the page event and sets the counters from the own player's
  // scores {2, 0, 1, 40}, giving kills 2 and creep score 40.
  poll_live_game(env, data);

  const auto reports = backend.requests();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].method, "POST");
  EXPECT_EQ(reports[0].path, "/api/brackets/matches/m-7/live-data");
  EXPECT_EQ(reports[0].header("Authorization"), "Bearer bearer-7");
  EXPECT_EQ(reports[0].header("Content-Type"), "application/json");
  // The "Air" dragon arrives lower-cased, as an object with a "type" key, in the team-2 list.
  EXPECT_EQ(json::parse(reports[0].body)["objectives"]["dragonsTeam2"], json::parse(R"([{"type":"air"}])"));
  EXPECT_EQ(event_names(), std::vector<std::string>{"lcu:live-game"});
  state->read([](const AppState& s) {
    EXPECT_EQ(s.live_kills, 2u);
    EXPECT_EQ(s.live_creep_score, 40u);
  });
  EXPECT_EQ(watcher_lines(), std::vector<std::string>{"poll_live_game: game_time=120, all_players=2"});
}

TEST_F(LiveGameTurn, ReportFailuresAreQuiet) {
  state->write([&](AppState& s) { s.active_match = ActiveMatch{"m-7", "t-1", Secret("tok"), backend.base_url(), 1}; });
  // A 500 reply is received but not logged, so the turn's debug line stays the only watcher line.
  backend.reply("/api/brackets/matches/m-7/live-data", {500, "no", "text/plain", {}});
  poll_live_game(env, real_live(60.0));
  EXPECT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(watcher_lines().size(), 1u);  // the debug line of the turn only

  // The temporary backend is destroyed at the end of this statement, so the next POST cannot get a
  // reply and takes the failure path.
  state->write([&](AppState& s) { s.active_match->backend_url = test::FakeBackend().base_url(); });
  log.clear();
  poll_live_game(env, real_live(61.0));
  const auto lines = watcher_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("live-data POST failed: ")) << lines[1];
  // The logged failure must not contain the bearer token.
  EXPECT_EQ(lines[1].find("tok"), std::string::npos);
}

TEST_F(LiveGameTurn, CountersFollowTheOwnPlayer) {
  state->write([](AppState& s) {
    s.live_kills = 9;
    s.live_creep_score = 99;
  });
  // No active player: nothing is written and no check runs.
  auto data = real_live(30.0);
  data.active_player.reset();
  poll_live_game(env, data);
  state->read([](const AppState& s) { EXPECT_EQ(std::pair(s.live_kills, s.live_creep_score), std::pair(9u, 99u)); });
  // An active player missing from the players: both become 0.
  data = real_live(31.0);
  // The active player's name matches nobody, so both counters drop to 0 instead of keeping 9 and
  // 99.
  data.active_player->summoner_name = "Somebody Else#EUW";
  poll_live_game(env, data);
  state->read([](const AppState& s) { EXPECT_EQ(std::pair(s.live_kills, s.live_creep_score), std::pair(0u, 0u)); });
  // The own player without a creep score counts 0; the name matches in any case.
  data = real_live(32.0);
  data.active_player->summoner_name = "SMOLDER FAN#euw";
  // The own entry has no creep score, so kills become 4 and creep score 0.
  data.all_players[0].scores = {4, 0, 0, std::nullopt};
  poll_live_game(env, data);
  state->read([](const AppState& s) { EXPECT_EQ(std::pair(s.live_kills, s.live_creep_score), std::pair(4u, 0u)); });
  // No match is active in this test, so no turn sends a report.
  EXPECT_TRUE(backend.requests().empty());
}

// A spectator's game: the pages see it, the bracket match hears nothing of
// it and no one-versus-one check runs.
TEST_F(LiveGameTurn, ASpectatorReportsNothing) {
  state->write([&](AppState& s) {
    s.active_match = ActiveMatch{"m-7", "t-1", Secret("bearer-7"), backend.base_url(), 3};
    s.active_1v1_match = ActiveMatch{"v-1", "t-1", Secret("bearer-v"), backend.base_url(), 3};
    s.live_kills = 5;
  });
  auto body = test::real_all_game_data(300.5, json::array({test::turret_killed("Smolder Fan", 100.0)}));
  // This error object takes the place of the active player, as in a spectator's reply. After
  // parsing, there is no active player, so activeSummoner is null.
  body["activePlayer"] = {{"error", "Spectator mode doesn't currently support this feature"}};
  poll_live_game(env, live_game_data_from_json(read_json_strict(body.dump()).value()).value());
  EXPECT_EQ(event_names(), std::vector<std::string>{"lcu:live-game"});
  EXPECT_EQ(shell.events()[0].payload["activeSummoner"], nullptr);
  EXPECT_EQ(shell.events()[0].payload["players"].size(), 2u);
  EXPECT_TRUE(backend.requests().empty());
  state->read([](const AppState& s) {
    EXPECT_EQ(s.live_kills, 5u);
    EXPECT_TRUE(s.win_condition_marks.empty());
  });
}

TEST_F(LiveGameTurn, LooksUpNamesOnlyDuringTheLoadingScreen) {
  // Game times 0.5 and 0.75 count as the loading screen here, while 1.0 does not, so the first
  // turn sends no look-up.
  backend.reply(test::kLookupPath, {200, "[]", "application/json", {}});
  poll_live_game(env, real_live(1.0));
  EXPECT_TRUE(backend.requests().empty());
  poll_live_game(env, real_live(0.5));
  // The look-up runs off the watcher's thread.
  ASSERT_TRUE(env.lookups->wait_idle(std::chrono::seconds(10)));
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].path, test::kLookupPath);
  // Resolved now, so the next loading turn sends nothing.
  poll_live_game(env, real_live(0.75));
  ASSERT_TRUE(env.lookups->wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(backend.requests().size(), 1u);
}

// The turn works on the loop's read alone: without live data it does
// nothing and asks the game nothing.
TEST_F(LiveGameTurn, WithoutTheTurnsLiveDataNothingHappens) {
  // The fake live client has data ready, yet the turn is given none. No request reaches it and no
  // line is logged, which shows the turn reads nothing on its own.
  live.set_all_game_data(test::real_all_game_data(42.0));
  poll_live_game(env, std::nullopt);
  EXPECT_TRUE(shell.events().empty());
  EXPECT_TRUE(live.requests().empty());
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace fairwind
