/*
 * Tests the reader that turns the game's live-data answer into LiveGameData, and the request that
 * fetches that answer from a fake local server. Reader cases start from the fixture sample with
 * one member changed. They dump it to text, so the strict JSON reader runs before
 * live_game_data_from_json. Request tests check the one GET that get_live_game_data sends, and
 * that every failure gives std::nullopt with exactly the expected debug records. A passing case
 * can also write the events record.
 */
#include "lcu/live_data.hpp"

#include <gtest/gtest.h>

#include "json/strict_reader.hpp"
#include "lcu/connector.hpp"
#include "support/fake_live_data.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The sample answer with one member replaced (or removed, for a discarded
// value) at a JSON pointer.
json with(const std::string& pointer, json value) {
  // Each call starts again from a fresh sample, so every case differs from it in exactly one
  // member.
  json body = test::sample_all_game_data();
  // A discarded value serves as the signal to remove the member rather than store the value.
  if (value.is_discarded()) {
    const json::json_pointer at(pointer);
    // The member is erased from its parent object by its last pointer token. For
    // "/allPlayers/0/scores/creepScore", that removes "creepScore" from the scores object.
    body[at.parent_pointer()].erase(at.back());
  } else {
    // The non-const json_pointer subscript creates the member when it is missing, so
    // "/allPlayers/1/riotIdGameName" is added to the sample.
    body[json::json_pointer(pointer)] = std::move(value);
  }
  return body;
}

json removed() { return json(json::value_t::discarded); }

// Reads the answer from its text, as the game sends it.
std::expected<LiveGameData, std::string> read_answer(std::string_view text) {
  // The strict text reader's error text is passed up unchanged. Only text that reads as JSON
  // reaches the typed conversion.
  const auto body = read_json_strict(text);
  if (!body) return std::unexpected(body.error());
  return live_game_data_from_json(*body);
}

// An absent or null optional member reads as nullopt. Numbers must match their field's type
// exactly. The error objects the game sends drop a player or mark the active player, while wrong
// shapes of any other kind fail the read.
TEST(LiveGameDataReader, TypingRulesOptionalMembersAndArrayForm) {
  struct Case {
    std::string name;
    json body;
    std::function<void(const LiveGameData&)> check;  // null: the read fails
  };
  const Case cases[] =
      {
          {"the sample", test::sample_all_game_data(),
           [](const LiveGameData& d) {
             ASSERT_TRUE(d.active_player.has_value());
             EXPECT_EQ(d.active_player->summoner_name, "Player#EUW");
             EXPECT_EQ(d.active_player->current_gold, 500.0);
             EXPECT_EQ(d.active_player->level, 1u);
             ASSERT_EQ(d.all_players.size(), 2u);
             // Rival's sample entry gives all its scores as zero except the optional fourth, which
             // is absent.
             EXPECT_EQ(d.all_players[1], (LivePlayer{"Rival#NA1", "Zed", "CHAOS", {0, 0, 0, 0}, std::nullopt}));
             EXPECT_EQ(d.game_data, (LiveGameStats{"CLASSIC", 12.5}));
             ASSERT_TRUE(d.events.has_value());
             ASSERT_TRUE(d.events->entries.has_value());
             EXPECT_EQ(d.events->entries->at(0).name, "GameStart");
           }},
          {"no activePlayer", with("/activePlayer", removed()),
           [](const LiveGameData& d) { EXPECT_EQ(d.active_player, std::nullopt); }},
          {"activePlayer null", with("/activePlayer", nullptr),
           [](const LiveGameData& d) { EXPECT_EQ(d.active_player, std::nullopt); }},
          {"no events", with("/events", removed()), [](const LiveGameData& d) { EXPECT_EQ(d.events, std::nullopt); }},
          {"events null", with("/events", nullptr), [](const LiveGameData& d) { EXPECT_EQ(d.events, std::nullopt); }},
          {"events of another shape: a log without entries", with("/events", json::array({1, "two"})),
           [](const LiveGameData& d) { EXPECT_EQ(d.events, LiveEventLog{}); }},
          {"events read member by member: entries that are no object and members that are no string read empty",
           with("/events",
                json{{"Events", json::array({7, {{"EventName", 1}, {"KillerName", "A#EUW"}, {"DragonType", "Air"}}})}}),
           [](const LiveGameData& d) {
             // Events are read leniently. The entry 7, which is not an object, reads as a default
             // LiveEvent, and an EventName of 1 reads as "" without failing.
             EXPECT_EQ(d.events, (LiveEventLog{std::vector<LiveEvent>{{}, {"", "A#EUW", "Air", {}}}}));
           }},
          {"gameTime as the integer 0", with("/gameData/gameTime", 0),
           [](const LiveGameData& d) { EXPECT_EQ(d.game_data.game_time, 0.0); }},
          {"gameTime negative with an exponent", with("/gameData/gameTime", json::parse("-1.5e2")),
           [](const LiveGameData& d) { EXPECT_EQ(d.game_data.game_time, -150.0); }},
          {"currentGold -5", with("/activePlayer/currentGold", -5),
           [](const LiveGameData& d) { EXPECT_EQ(d.active_player->current_gold, -5.0); }},
          {"currentGold and level missing", with("/activePlayer", json{{"summonerName", "A"}}),
           [](const LiveGameData& d) {
             // Only summonerName is needed in activePlayer. The missing currentGold and level read
             // as nullopt.
             EXPECT_EQ(d.active_player, (ActivePlayer{"A", std::nullopt, std::nullopt}));
           }},
          {"creepScore null", with("/allPlayers/0/scores/creepScore", nullptr),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[0].scores.creep_score, std::nullopt); }},
          {"creepScore missing", with("/allPlayers/0/scores/creepScore", removed()),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[0].scores.creep_score, std::nullopt); }},
          {"largest unsigned 32-bit kills", with("/allPlayers/0/scores/kills", 4294967295u),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[0].scores.kills, 4294967295u); }},
          {"any team text", with("/allPlayers/0/team", "NEUTRAL"),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[0].team, "NEUTRAL"); }},
          {"the Riot ID's game name of a player", with("/allPlayers/1/riotIdGameName", "Rival"),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[1].riot_id_game_name, "Rival"); }},
          {"a game name that is no text is passed over", with("/allPlayers/1/riotIdGameName", 5),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players[1].riot_id_game_name, std::nullopt); }},
          {"empty allPlayers", with("/allPlayers", json::array()),
           [](const LiveGameData& d) { EXPECT_TRUE(d.all_players.empty()); }},
          {"records as arrays in declaration order",
           json::array({json::array({"Me", 1.5, 3}),
                        json::array({json::array({"Me", "Ahri", "ORDER", json::array({1, 2, 3, nullptr})})}),
                        json::array({"ARAM", 7}), nullptr}),
           [](const LiveGameData& d) {
             // The top-level array holds activePlayer, allPlayers, gameData and events in that
             // order, and nested records are positional too. A fifth element makes the read fail.
             EXPECT_EQ(d.active_player, (ActivePlayer{"Me", 1.5, 3}));
             EXPECT_EQ(d.all_players,
                       (std::vector<LivePlayer>{{"Me", "Ahri", "ORDER", {1, 2, 3, std::nullopt}, std::nullopt}}));
             EXPECT_EQ(d.game_data, (LiveGameStats{"ARAM", 7.0}));
             EXPECT_EQ(d.events, std::nullopt);
           }},
          // The game's error objects: the Practice Tool's target dummy is left
          // out, a spectator's activePlayer reads as absent.
          {"a player whose scores the game could not find",
           with("/allPlayers/0/scores", json{{"error", "Unable to find player"}}),
           [](const LiveGameData& d) {
             // A player whose scores is an error object is left out entirely, so Rival becomes the
             // only entry.
             ASSERT_EQ(d.all_players.size(), 1u);
             EXPECT_EQ(d.all_players[0].summoner_name, "Rival#NA1");
           }},
          {"a player entry that is an error object", with("/allPlayers/1", json{{"error", "Unable to find player"}}),
           [](const LiveGameData& d) {
             ASSERT_EQ(d.all_players.size(), 1u);
             EXPECT_EQ(d.all_players[0].summoner_name, "Player#EUW");
           }},
          {"an error object in a member the program does not read",
           with("/allPlayers/0/runes", json{{"error", "none"}}),
           [](const LiveGameData& d) { EXPECT_EQ(d.all_players.size(), 2u); }},
          {"a spectator's activePlayer",
           with("/activePlayer", json{{"error", "Spectator mode doesn't currently support this feature"}}),
           [](const LiveGameData& d) {
             EXPECT_EQ(d.active_player, std::nullopt);
             // active_player_error tells an error object apart from a missing activePlayer, though
             // both leave active_player empty.
             EXPECT_TRUE(d.active_player_error);
             EXPECT_EQ(d.all_players.size(), 2u);
           }},
          {"no activePlayer is no spectator", with("/activePlayer", removed()),
           [](const LiveGameData& d) { EXPECT_FALSE(d.active_player_error); }},
          {"scores of another wrong shape still spoil the read", with("/allPlayers/0/scores", json{{"kills", 1}}),
           nullptr},
          {"an activePlayer object without error and name still spoils the read",
           with("/activePlayer", json{{"message", "x"}}), nullptr},
          {"creepScore written 12.0", with("/allPlayers/0/scores/creepScore", 12.0), nullptr},
          {"kills of -1", with("/allPlayers/1/scores/kills", -1), nullptr},
          {"kills too large", with("/allPlayers/0/scores/kills", 4294967296u), nullptr},
          {"kills as text", with("/allPlayers/0/scores/kills", "3"), nullptr},
          {"level as a fraction", with("/activePlayer/level", 1.5), nullptr},
          {"gameTime null", with("/gameData/gameTime", nullptr), nullptr},
          {"gameTime as text", with("/gameData/gameTime", "12"), nullptr},
          {"summonerName null", with("/allPlayers/0/summonerName", nullptr), nullptr},
          {"activePlayer without summonerName", with("/activePlayer/summonerName", removed()), nullptr},
          {"activePlayer as a number", with("/activePlayer", 3), nullptr},
          {"missing allPlayers", with("/allPlayers", removed()), nullptr},
          {"allPlayers an object", with("/allPlayers", json::object()), nullptr},
          {"missing gameData", with("/gameData", removed()), nullptr},
          {"missing scores", with("/allPlayers/0/scores", removed()), nullptr},
          {"scores as an array of three", with("/allPlayers/0/scores", json::array({1, 2, 3})), nullptr},
          {"a record array with one element too many",
           json::array({nullptr, json::array(), json::array({"A", 1}), nullptr, 5}), nullptr},
          {"null body", json(nullptr), nullptr},
          {"number body", json(42), nullptr},
      };
  // dump() writes 12.0 as "12.0" and 4294967296u as its digits, so those rejections come from the
  // typed reader's rules, not from the JSON itself.
  for (const auto& c : cases) {
    const auto result = read_answer(c.body.dump());
    if (c.check) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error();
      c.check(*result);
    } else {
      EXPECT_FALSE(result.has_value()) << c.name;
    }
  }
}

// Unlike the end-of-game reader, this reader lets a repeated key keep its last value. The first,
// wrongly typed "kills" is overwritten by 4 without failing. Unknown members, a fractional
// wardScore that is never read, and missing activePlayer and events are all accepted.
TEST(LiveGameDataReader, MembersWithOtherKeysAreSkippedAndRepeatedKeysKeepTheLast) {
  const auto result = read_answer(R"({
    "unknown": {"deep": [1, 2]},
    "allPlayers": [{"summonerName": "A", "championName": "B", "team": "ORDER", "x": null,
                    "scores": {"kills": "bad", "kills": 4, "deaths": 0, "assists": 0, "wardScore": 1.5}}],
    "gameData": {"gameMode": "CLASSIC", "gameTime": 1, "mapName": "Map11"}
  })");
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->all_players.at(0).scores.kills, 4u);
}

// The fixture connector finds game processes through the system list, has no fixed lockfile paths,
// and sends live-data requests to the fake server.
class LiveDataRequest : public ::testing::Test {
 protected:
  test::FakeLiveData live_;
  LcuConnector connector_ = new_connector(
      {.processes = system_process_list(), .fixed_lockfile_paths = {}, .live_base_url = live_.base_url()});
};

TEST_F(LiveDataRequest, ReadsTheAnswerWithoutAuthorisation) {
  live_.set_all_game_data(test::sample_all_game_data());
  const auto data = get_live_game_data(connector_);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->all_players.size(), 2u);
  const auto requests = live_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/liveclientdata/allgamedata");
  EXPECT_EQ(requests[0].header_count("Authorization"), 0u);
  EXPECT_EQ(requests[0].header("Accept"), "*/*");
}

// Each failure must return nullopt and write exactly the listed records, each a Debug record
// starting with its prefix. Live data that parses as JSON but is not valid still gets its events
// record written first, or, when there is no "events" key, a record listing the top-level keys in
// sorted order with JSON escaping. The deep case fails in the parser's depth check.
TEST_F(LiveDataRequest, FailuresGiveNothingWithTheirDebugRecords) {
  test::ScriptedAnswer hang;
  hang.hang = true;
  struct Case {
    std::string name;
    test::ScriptedAnswer answer;
    std::vector<std::string> record_prefixes;
  };
  const Case cases[] = {
      {"status 404", test::ScriptedAnswer::json("{}", 404), {"live game data: status=404 Not Found"}},
      {"status 503", test::ScriptedAnswer::json("", 503), {"live game data: status=503 Service Unavailable"}},
      {"not JSON", test::ScriptedAnswer::json("<html>"), {"live game data parse error: "}},
      {"truncated JSON", test::ScriptedAnswer::json(R"({"allPlayers": [)"), {"live game data parse error: "}},
      {"JSON that is not live data",
       test::ScriptedAnswer::json(R"({"events": {"Events": []}})"),
       {"liveclientdata/allgamedata events: {\"Events\":[]}"}},
      {"null body",
       test::ScriptedAnswer::json("null"),
       {"liveclientdata/allgamedata: no 'events' key; top-level keys: none"}},
      {"object without events",
       test::ScriptedAnswer::json(R"({"gameData": 1, "allPlayers": 2, "a\"b": 3})"),
       {R"(liveclientdata/allgamedata: no 'events' key; top-level keys: ["a\"b", "allPlayers", "gameData"])"}},
      {"game that never answers", hang, {"live game data error: "}},
      // Copying or writing such a value would overflow the stack.
      {"events nested a hundred thousand levels deep",
       test::ScriptedAnswer::json(R"({"events":)" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       {"live game data parse error: JSON value nested too deeply"}},
  };
  // Replaces the fixture's connector with one built with explicit limits, which the case that
  // never answers relies on to finish.
  connector_ = new_connector({.processes = system_process_list(),
                              .fixed_lockfile_paths = {},
                              .live_base_url = live_.base_url(),
                              .limits = {1000ms, 300ms, 1 << 20}});
  for (const auto& c : cases) {
    live_.set_answer(c.answer);
    // A fresh capture for each case keeps one case's records from being counted in the next. Its
    // filter takes the connector's debug records only.
    test::CapturedLog log("fairwind_desktop::lcu::connector=debug");
    EXPECT_EQ(get_live_game_data(connector_), std::nullopt) << c.name;
    const auto records = log.records();
    // Comparing the counts rules out extra records beyond the expected prefixes.
    ASSERT_EQ(records.size(), c.record_prefixes.size()) << c.name;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_TRUE(records[i].message.starts_with(c.record_prefixes[i])) << c.name << ": " << records[i].message;
      EXPECT_EQ(records[i].level, log::Level::Debug);
    }
  }
}

TEST_F(LiveDataRequest, NoGameRunningIsASendFailure) {
  // Nothing listens on port 1 of the loopback address, so sending fails and only the generic error
  // record is written.
  connector_ = new_connector(
      {.processes = system_process_list(), .fixed_lockfile_paths = {}, .live_base_url = "https://127.0.0.1:1"});
  // This filter takes debug records from every target, so the single record checked below is the
  // only one written anywhere.
  test::CapturedLog log("debug");
  EXPECT_EQ(get_live_game_data(connector_), std::nullopt);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_TRUE(log.records()[0].message.starts_with("live game data error: ")) << log.records()[0].message;
}

// A successful read writes its events record, the compact dump of the sample's events, only when
// debug is enabled. Under an info filter, nothing is captured.
TEST_F(LiveDataRequest, TheEventsRecordIsWrittenOnlyWhenDebugIsOn) {
  live_.set_all_game_data(test::sample_all_game_data());
  {
    test::CapturedLog log("fairwind_desktop::lcu::connector=debug");
    ASSERT_TRUE(get_live_game_data(connector_).has_value());
    EXPECT_EQ(
        log.messages(),
        std::vector<std::string>{
            R"(liveclientdata/allgamedata events: {"Events":[{"EventID":0,"EventName":"GameStart","EventTime":0.03}]})"});
  }
  test::CapturedLog log("info");
  ASSERT_TRUE(get_live_game_data(connector_).has_value());
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace fairwind
