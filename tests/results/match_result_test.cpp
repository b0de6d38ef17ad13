/*
 * Checks the two JSON forms of a match result and its players. The text form keeps members in
 * declaration order, writes the largest 64-bit game id exactly and leaves out player members that
 * were never set. Infinite or NaN numbers become null. The value form holds the same content, but
 * its keys come out in byte order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "json/writer.hpp"
#include "results/match_result.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;

// The calendar parts become a UTC time; 5'000'000 nanoseconds are 5 ms, which the text writes as
// ".005Z".
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long nanos) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
}

PlayerStats live_player() { return {"Me#EUW", "Ahri", "ORDER", {3, 1, 7}, 120u, 11u, 500.5}; }

MatchResult sample_result() {
  MatchResult r;
  // The top unsigned 64-bit value must be written digit for digit, never rounded through a double.
  r.game_id = 18446744073709551615ull;
  r.win = true;
  r.kda = {3, 1, 7};
  r.game_mode = "CLASSIC";
  r.game_duration = 1834.0;
  r.champion_name = "Ahri";
  r.timestamp = at(2025, 3, 1, 18, 4, 5, 5'000'000);
  // The quoted name tests escaping, and the first player's unset creep score, level and gold are
  // left out of the text.
  r.players = {{"A \"q\"", "Zed", "team100", {0, 0, 0}, {}, {}, {}}, live_player()};
  return r;
}

TEST(MatchResultJson, TextKeepsDeclarationOrder) {
  EXPECT_EQ(
      serialize_match_result(sample_result()),
      R"({"gameId":18446744073709551615,"win":true,"kda":{"kills":3,"deaths":1,"assists":7},)"
      R"("gameMode":"CLASSIC","gameDuration":1834.0,"championName":"Ahri",)"
      R"("timestamp":"2025-03-01T18:04:05.005Z","players":[)"
      R"({"summonerName":"A \"q\"","championName":"Zed","team":"team100","kda":{"kills":0,"deaths":0,"assists":0}},)"
      R"({"summonerName":"Me#EUW","championName":"Ahri","team":"ORDER","kda":{"kills":3,"deaths":1,"assists":7},)"
      R"("creepScore":120,"championLevel":11,"currentGold":500.5}]})");
}

TEST(MatchResultJson, NonFiniteFloatsAndEmptyListsInText) {
  const struct {
    double duration;
    const char* fragment;
  } cases[] = {
      {std::numeric_limits<double>::infinity(), R"("gameDuration":null,)"},
      {std::numeric_limits<double>::quiet_NaN(), R"("gameDuration":null,)"},
      {1834.5, R"("gameDuration":1834.5,)"},
  };
  for (const auto& c : cases) {
    MatchResult r;
    r.game_duration = c.duration;
    const auto text = serialize_match_result(r);
    EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
    // A default result is stamped at the epoch with no fraction, and its empty player list is
    // written as [].
    EXPECT_TRUE(text.ends_with(R"("timestamp":"1970-01-01T00:00:00Z","players":[]})")) << text;
  }
  MatchResult with_nan_gold;
  with_nan_gold.players = {{"a", "b", "ORDER", {}, {}, {}, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_NE(serialize_match_result(with_nan_gold).find(R"("currentGold":null})"), std::string::npos);
}

// Unlike the text form, the value form sorts its keys, nested kda included.
TEST(MatchResultJson, PlayerValueWritesKeysInByteOrder) {
  EXPECT_EQ(json::to_text(player_stats_to_value(live_player())),
            R"({"championLevel":11,"championName":"Ahri","creepScore":120,"currentGold":500.5,)"
            R"("kda":{"assists":7,"deaths":1,"kills":3},"summonerName":"Me#EUW","team":"ORDER"})");

  const PlayerStats bare{"a", "b", "team200", {1, 2, 3}, {}, {}, {}};
  EXPECT_EQ(json::to_text(player_stats_to_value(bare)),
            R"({"championName":"b","kda":{"assists":3,"deaths":2,"kills":1},"summonerName":"a","team":"team200"})");

  PlayerStats nan_gold = bare;
  nan_gold.current_gold = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(player_stats_to_value(nan_gold).at("currentGold").is_null());
}

TEST(MatchResultJson, ValueFormCarriesTheSameContent) {
  const auto result = sample_result();
  // Parsed values compare without regard to key order, so only the content has to match.
  EXPECT_EQ(match_result_to_value(result), nlohmann::json::parse(serialize_match_result(result)));
}

}  // namespace
}  // namespace fairwind
