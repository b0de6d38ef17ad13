// Payloads that real clients sent, captured by other people, served unchanged
// to the watcher's steps: what the program sends for each (live reports with
// both teams' objectives, results with their players' names) is what the
// game's rules make true. The files live beside the project, never in it; the
// tests skip when they are not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "lcu/phase.hpp"
#include "lcu/session.hpp"
#include "lcu/summoner.hpp"
#include "watcher/end_of_game.hpp"
#include "watcher/live_game.hpp"
#include "watcher/outbox_delivery.hpp"
#include "watcher/step_fixture.hpp"

namespace fairwind {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Beside the project's checkout, or beside the folder of worktrees.
std::optional<fs::path> corpus_dir() {
  for (const char* candidate : {FAIRWIND_SOURCE_DIR "/../shared/corpus", FAIRWIND_SOURCE_DIR "/../../shared/corpus"}) {
    std::error_code error;
    if (fs::is_directory(candidate, error)) return fs::path(candidate);
  }
  return std::nullopt;
}

// The corpus's files of one folder, by name.
std::map<std::string, std::string> files_in(const std::string& folder) {
  std::map<std::string, std::string> files;
  const auto dir = corpus_dir();
  std::error_code error;
  if (!dir || !fs::is_directory(*dir / folder, error)) return files;
  for (const auto& entry : fs::directory_iterator(*dir / folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    files[entry.path().stem().string()] = text.str();
  }
  return files;
}

#define SKIP_WITHOUT_CORPUS() \
  if (!corpus_dir()) GTEST_SKIP() << "no corpus of real payloads beside the project (../shared/corpus)"

// What the live report of a file says, as a figure per objective.
struct LiveFigures {
  std::optional<std::string> active_summoner;  // none: a spectator, no report
  std::size_t players = 0;
  std::uint32_t towers1 = 0, towers2 = 0, inhibitors1 = 0, inhibitors2 = 0;
  std::vector<std::string> dragons1, dragons2;
  std::uint32_t herald1 = 0, herald2 = 0, baron1 = 0, baron2 = 0, grubs1 = 0, grubs2 = 0;
};

const std::map<std::string, LiveFigures>& expected_live() {
  static const std::map<std::string, LiveFigures> figures = {
      // A minion takes a turret and the Rift Herald an inhibitor.
      {"l1_classic_2021", {"mikehpoo", 10, 2, 10, 0, 3, {"water", "fire"}, {"air", "fire"}, 1, 1, 0, 1, 0, 0}},
      {"l2_classic_2025",
       {"Avekista7#9833", 10, 7, 3, 1, 0, {"hextech", "earth", "earth"}, {"fire", "earth"}, 1, 0, 1, 0, 1, 2}},
      // Minions take four of the five turrets.
      {"l3_practice_bots_2025", {"hisawt#SQUU3", 6, 3, 2, 0, 0, {}, {}, 0, 0, 0, 0, 0, 0}},
      // Minions take four turrets and the inhibitor, "Ahri Bot" three turrets.
      {"l4_practice_minions_2025", {"hisawt#SQUU3", 2, 1, 7, 0, 1, {}, {}, 0, 0, 0, 0, 0, 0}},
      // The target dummy is left out; the inhibitor fell twice.
      {"l5_practice_dummy_2025",
       {"hisawt#SQUU3", 1, 3, 0, 2, 0, {"air", "water", "chemtech", "chemtech", "elder"}, {}, 1, 0, 1, 0, 0, 0}},
      {"l6_spectator_cn_2025", {std::nullopt, 10, 0, 0, 0, 0, {}, {}, 0, 0, 0, 0, 0, 0}},
  };
  return figures;
}

std::vector<std::string> dragon_types(const json& list) {
  std::vector<std::string> types;
  for (const auto& dragon : list) types.push_back(dragon.at("type").get<std::string>());
  return types;
}

// A count of both teams: "towers" gives towersTeam1 and towersTeam2.
std::vector<std::uint32_t> both(const json& objectives, const std::string& name) {
  return {objectives.at(name + "Team1").get<std::uint32_t>(), objectives.at(name + "Team2").get<std::uint32_t>()};
}

class RealPayloads : public test::StepFixture {};

TEST_F(RealPayloads, LiveReportsCarryEveryStructureForTheTeamThatTookIt) {
  SKIP_WITHOUT_CORPUS();
  const auto files = files_in("live");
  ASSERT_FALSE(files.empty());
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    *env.game = {};
    state->write([&](AppState& s) { s.active_match = ActiveMatch{name, "t", Secret("tok"), backend.base_url(), 3}; });
    live.set_answer(test::ScriptedAnswer::json(text));
    const auto before = shell.events().size();
    poll_live_game(env, get_live_game_data(connector));

    // The pages see every game, a spectator's too.
    const auto events = shell.events();
    ASSERT_EQ(events.size(), before + 1) << "the game's answer was not read";
    const json& update = events.back().payload;
    const auto reports = backend.requests_to("/api/brackets/matches/" + name + "/live-data");

    // Whatever the file: every structure that fell is counted once, for the
    // team that did not own it.
    const auto body = json::parse(text);
    std::uint32_t turrets = 0, inhibitors = 0;
    for (const auto& e : body["events"]["Events"]) {
      turrets += e.value("EventName", "") == "TurretKilled";
      inhibitors += e.value("EventName", "") == "InhibKilled";
    }
    const auto live_data = live_game_data_from_json(read_json_strict(text).value()).value();
    const auto objectives = count_team_objectives(live_data.events, live_data.all_players).value();
    EXPECT_EQ(objectives.towers_team1 + objectives.towers_team2, turrets);
    EXPECT_EQ(objectives.inhibitors_team1 + objectives.inhibitors_team2, inhibitors);

    const auto found = expected_live().find(name);
    if (found == expected_live().end()) {
      ADD_FAILURE() << "no figures written down for this file";
      continue;
    }
    const LiveFigures& want = found->second;
    EXPECT_EQ(update["players"].size(), want.players);
    if (!want.active_summoner) {
      EXPECT_EQ(update["activeSummoner"], nullptr);
      EXPECT_TRUE(reports.empty()) << "a spectator's game was reported";
      continue;
    }
    EXPECT_EQ(update["activeSummoner"], *want.active_summoner);
    ASSERT_EQ(reports.size(), 1u);
    const auto report = json::parse(reports[0].body);
    EXPECT_EQ(report["activeSummoner"], *want.active_summoner);
    EXPECT_EQ(report["players"].size(), want.players);
    const json& o = report["objectives"];
    EXPECT_EQ(both(o, "towers"), (std::vector<std::uint32_t>{want.towers1, want.towers2}));
    EXPECT_EQ(both(o, "inhibitors"), (std::vector<std::uint32_t>{want.inhibitors1, want.inhibitors2}));
    EXPECT_EQ(dragon_types(o["dragonsTeam1"]), want.dragons1);
    EXPECT_EQ(dragon_types(o["dragonsTeam2"]), want.dragons2);
    EXPECT_EQ(both(o, "herald"), (std::vector<std::uint32_t>{want.herald1, want.herald2}));
    EXPECT_EQ(both(o, "baron"), (std::vector<std::uint32_t>{want.baron1, want.baron2}));
    EXPECT_EQ(both(o, "grubs"), (std::vector<std::uint32_t>{want.grubs1, want.grubs2}));
  }
}

// What an end-of-game file yields: the result the pages and the back end get.
struct EogFigures {
  std::string summoner;  // the current summoner's name
  std::string result;    // "lcu:match-result" without its time stamp
  std::string submitted;
};

const std::map<std::string, EogFigures>& expected_eog() {
  static const std::map<std::string, EogFigures> figures = {
      // Players without championName: the result stands, the champion "".
      {"e3_custom_2019",
       {"eransharv",
        R"({"gameId":2371440758,"win":false,"kda":{"kills":0,"deaths":5,"assists":0},"gameMode":"CLASSIC",)"
        R"("gameDuration":1092.0,"championName":"","players":[{"summonerName":"eransharv","championName":"",)"
        R"("team":"team100","kda":{"kills":0,"deaths":5,"assists":0}}]})",
        R"({"client":"desktop","gameData":{"championName":"","gameDuration":1092.0,"gameId":2371440758,)"
        R"("gameMode":"CLASSIC","timestamp":"<time>"},"kda":{"assists":0,"deaths":5,"kills":0},"result":"LOSE",)"
        R"("source":"LCU","summonerName":"eransharv"})"}},
  };
  return figures;
}

TEST_F(RealPayloads, EndOfGameBlocksGiveTheLocalPlayersResult) {
  SKIP_WITHOUT_CORPUS();
  const auto files = files_in("eog");
  ASSERT_FALSE(files.empty());
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const auto found = expected_eog().find(name);
    if (found == expected_eog().end()) {
      EXPECT_TRUE(parse_eog_stats_block(text)) << "the block is not read";
      ADD_FAILURE() << "no figures written down for this file";
      continue;
    }
    state->write([&](AppState& s) {
      s.summoner_name = found->second.summoner;
      s.active_match = ActiveMatch{name, "t", Secret("tok"), backend.base_url(), 3};
    });
    client.answer("GET", "/lol-end-of-game/v1/eog-stats-block", test::ScriptedAnswer::json(text));
    const auto before = shell.events().size();
    handle_end_of_game(env, connector);
    test::deliver_outbox(env);
    const auto events = shell.events();
    ASSERT_GT(events.size(), before) << "no result";
    ASSERT_EQ(events[before].name, "lcu:match-result");
    std::string result = events[before].text;
    const auto stamp = result.find(R"(,"timestamp":")");
    ASSERT_NE(stamp, std::string::npos);
    result.erase(stamp, result.find('"', stamp + 14) + 1 - stamp);
    EXPECT_EQ(result, found->second.result);
    const auto submitted = backend.requests_to("/api/brackets/matches/" + name + "/lcu-result");
    ASSERT_EQ(submitted.size(), 1u);
    auto body = json::parse(submitted[0].body);
    body["gameData"]["timestamp"] = "<time>";
    EXPECT_EQ(body.dump(), found->second.submitted);
  }
}

TEST(RealClientAnswers, SummonerPhasesAndSessionAreRead) {
  SKIP_WITHOUT_CORPUS();
  const auto client = files_in("client");
  if (const auto it = client.find("current_summoner_2026"); it != client.end()) {
    const auto body = json::parse(it->second);
    const auto summoner = summoner_from_json(body);
    ASSERT_TRUE(summoner);
    EXPECT_EQ(summoner_display_name(*summoner), "Invocateur#EUW");
    EXPECT_EQ(summoner_puuid_from_json(body), "puuid-test-0001");
  } else {
    ADD_FAILURE() << "current_summoner_2026.json missing";
  }
  if (const auto it = client.find("gameflow_phases_2026"); it != client.end()) {
    std::vector<std::string> read;
    for (const auto& entry : json::parse(it->second))
      read.emplace_back(gameflow_phase_name(gameflow_phase_from_text(entry.at("phase").dump())));
    EXPECT_EQ(read, (std::vector<std::string>{"ReadyCheck", "Matchmaking", "ReadyCheck", "ChampSelect", "GameStart",
                                              "InProgress", "Reconnect", "WaitingForStats", "PreEndOfGame", "EndOfGame",
                                              "None"}));
  } else {
    ADD_FAILURE() << "gameflow_phases_2026.json missing";
  }
  const auto sessions = files_in("session");
  if (const auto it = sessions.find("s1_aram_cn_2024"); it != sessions.end()) {
    const auto body = json::parse(it->second);
    // Beyond 32 bits, as are its summoner ids.
    EXPECT_EQ(session_game_id_from_json(body), 9600727127u);
    const auto players = session_players_from_json(body);
    ASSERT_TRUE(players);
    ASSERT_EQ(players->size(), 10u);
    EXPECT_EQ(players->front(), (SessionPlayer{"二十余五", "ORDER"}));
    EXPECT_EQ(players->back(), (SessionPlayer{"山鬼写下的情书", "CHAOS"}));
  } else {
    ADD_FAILURE() << "s1_aram_cn_2024.json missing";
  }
}

}  // namespace
}  // namespace fairwind
