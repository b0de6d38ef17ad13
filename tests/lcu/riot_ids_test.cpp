// The Riot IDs of a current client's nameless session players, asked of the
// fake client by puuid.
#include "lcu/riot_ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "lcu/connector.hpp"
#include "support/fake_league_client.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::ScriptedAnswer;

constexpr std::string_view kByPuuid = "/lol-summoner/v2/summoners/puuid/";

TEST(RiotIdOfASummoner, NameAndTagUnlessHidden) {
  struct Case {
    const char* name;
    json body;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"game name and tag", {{"gameName", "Ахри"}, {"tagLine", "RU1"}, {"puuid", "x"}}, "Ахри#RU1"},
      {"empty tag", {{"gameName", "Solo"}, {"tagLine", ""}}, "Solo"},
      {"visible", {{"gameName", "A"}, {"tagLine", "B"}, {"nameVisibilityType", "VISIBLE"}}, "A#B"},
      {"hidden", {{"gameName", "A"}, {"tagLine", "B"}, {"nameVisibilityType", "HIDDEN"}}, std::nullopt},
      {"empty game name", {{"gameName", ""}, {"tagLine", "B"}}, std::nullopt},
      {"game name not a string", {{"gameName", 5}, {"tagLine", "B"}}, std::nullopt},
      {"only the old display name", {{"displayName", "Old"}}, std::nullopt},
      {"a list of one", json::array({{{"gameName", "A"}, {"tagLine", "B"}}}), "A#B"},
      {"a list of two", json::array({{{"gameName", "A"}}, {{"gameName", "B"}}}), std::nullopt},
      {"not an object", json("A#B"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(riot_id_from_summoner_json(c.body), c.expected) << c.name;
}

TEST(SessionSeats, NamelessEntriesKeepTheirPuuidAndTheLocalTeamIsFoundByIt) {
  const json session = {
      {"gameData",
       {{"teamOne",
         json::array({{{"summonerName", ""}, {"puuid", "p-1"}}, {{"summonerName", "Named#EUW"}, {"puuid", "p-2"}}})},
        {"teamTwo",
         json::array({{{"summonerName", ""}, {"puuid", "p-3"}}, {{"summonerName", ""}}, "not an object"})}}}};
  EXPECT_EQ(session_seats_from_json(session),
            (std::vector<SessionSeat>{{"", "p-1", "ORDER"}, {"Named#EUW", "p-2", "ORDER"}, {"", "p-3", "CHAOS"}}));
  EXPECT_EQ(session_team_of(session, "p-3"), "CHAOS");
  EXPECT_EQ(session_team_of(session, "p-2"), "ORDER");
  EXPECT_EQ(session_team_of(session, "p-9"), std::nullopt);
  EXPECT_EQ(session_team_of(session, ""), std::nullopt);
  EXPECT_EQ(session_seats_from_json(json{{"gameData", {{"teamOne", json::array()}}}}), std::nullopt);
}

// A session captured from a real client (2024, names present): every player
// has a name and a puuid, five on each side.
TEST(SessionSeats, ARealSessionFromTheCorpus) {
  std::ifstream in(FAIRWIND_SOURCE_DIR "/../shared/corpus/session/s1_aram_cn_2024.json");
  if (!in) GTEST_SKIP() << "the corpus of real payloads is not beside the source tree";
  const auto body = json::parse(in, nullptr, false);
  ASSERT_FALSE(body.is_discarded());
  const auto seats = session_seats_from_json(body);
  ASSERT_TRUE(seats);
  ASSERT_EQ(seats->size(), 10u);
  EXPECT_EQ(std::ranges::count(*seats, std::string("ORDER"), &SessionSeat::team), 5);
  for (const auto& seat : *seats) {
    EXPECT_FALSE(seat.name.empty());
    EXPECT_FALSE(seat.puuid.empty());
  }
  EXPECT_EQ(session_team_of(body, seats->back().puuid), "CHAOS");
}

class PuuidLookUps : public ::testing::Test {
 protected:
  PuuidLookUps() { connector_.credentials = client_.credentials(); }

  void answer(const std::string& puuid, ScriptedAnswer answer) {
    client_.answer("GET", std::string(kByPuuid) + puuid, std::move(answer));
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> paths;
    for (const auto& request : client_.requests()) paths.push_back(request.path.substr(kByPuuid.size()));
    return paths;
  }

  test::FakeLeagueClient client_;
  LcuConnector connector_ = new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}});
  RiotIdCache cache_;
};

TEST_F(PuuidLookUps, NamelessPlayersAreNamedOnceAndTheUnnamedLeftOut) {
  answer("p-1", ScriptedAnswer::json(R"({"gameName":"One","tagLine":"EUW","puuid":"p-1"})"));
  answer("p-2", ScriptedAnswer::json(R"({"gameName":"Two","tagLine":"NA1","nameVisibilityType":"HIDDEN"})"));
  answer("p-3", ScriptedAnswer::json(R"({"errorCode":"RPC_ERROR","httpStatus":500})", 500));
  // p-4 is unknown to the client: 404.
  const std::vector<SessionSeat> seats = {{"", "p-1", "ORDER"}, {"Named#KR1", "", "ORDER"}, {"", "p-2", "CHAOS"},
                                          {"", "p-3", "CHAOS"}, {"", "p-4", "CHAOS"},       {"", "we/ird?", "CHAOS"}};
  const std::vector<SessionPlayer> named = {{"One#EUW", "ORDER"}, {"Named#KR1", "ORDER"}};
  EXPECT_EQ(name_session_seats(connector_, cache_, seats), named);
  EXPECT_EQ(asked(), (std::vector<std::string>{"p-1", "p-2", "p-3", "p-4", "we%2Fird%3F"}));
  // The answers are kept for the game; the failure without a name is asked again.
  EXPECT_EQ(name_session_seats(connector_, cache_, seats), named);
  EXPECT_EQ(asked().size(), 6u);
  EXPECT_EQ(asked().back(), "p-3");
}

// A client that does not answer costs one request, not one per player.
TEST_F(PuuidLookUps, TheBurstStopsAtTheFirstRequestWithoutAnAnswer) {
  ScriptedAnswer dropped;
  dropped.drop_connection = true;
  for (const char* puuid : {"p-1", "p-2", "p-3"}) answer(puuid, dropped);
  const std::vector<SessionSeat> seats = {{"", "p-1", "ORDER"}, {"", "p-2", "ORDER"}, {"", "p-3", "CHAOS"}};
  EXPECT_TRUE(name_session_seats(connector_, cache_, seats).empty());
  EXPECT_EQ(asked(), std::vector<std::string>{"p-1"});
  EXPECT_TRUE(cache_.names.empty());
}

// A puuid that makes no usable address is that seat's trouble only: the
// client was never asked, and the seats after it are.
TEST_F(PuuidLookUps, ASeatWhosePuuidMakesNoAddressIsPassedOver) {
  answer("p-1", ScriptedAnswer::json(R"({"gameName":"One","tagLine":"EUW"})"));
  answer("p-2", ScriptedAnswer::json(R"({"gameName":"Two","tagLine":"NA1"})"));
  const std::vector<SessionSeat> seats = {
      {"", "..", "ORDER"}, {"", "p-1", "ORDER"}, {"", ".", "CHAOS"}, {"", "p-2", "CHAOS"}};
  EXPECT_EQ(name_session_seats(connector_, cache_, seats),
            (std::vector<SessionPlayer>{{"One#EUW", "ORDER"}, {"Two#NA1", "CHAOS"}}));
  EXPECT_EQ(asked(), (std::vector<std::string>{"p-1", "p-2"}));
}

TEST_F(PuuidLookUps, AtMostTenLookUpsInOneBurst) {
  std::vector<SessionSeat> seats;
  for (int i = 0; i < 12; ++i) seats.push_back({"", "p-" + std::to_string(i), i < 6 ? "ORDER" : "CHAOS"});
  EXPECT_TRUE(name_session_seats(connector_, cache_, seats).empty());
  EXPECT_EQ(asked().size(), kMaxRiotIdLookups);
}

}  // namespace
}  // namespace fairwind
