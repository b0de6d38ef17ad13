#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "json/match_result.hpp"
#include "json/number.hpp"
#include "json/time.hpp"
#include "json/writer.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;

struct FloatCase {
  double value;
  const char* text;
};

TEST(JsonNumber, FollowsTheFloatRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1834.0, "1834.0"},
      {1834.5, "1834.5"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {500.5, "500.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {-1e16, "-1e16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
}

TEST(JsonWriter, WritesRunTimeObjectsInByteOrderWithOwnNumbers) {
  const nlohmann::json value = {{"b", 1e16},
                                {"a", nlohmann::json::array({1834.0, -3, 18446744073709551615ull, nullptr})},
                                {"B", "x\"\\\n\t\x01/é"},
                                {"c", {{"z", true}, {"y", false}}}};
  EXPECT_EQ(json::to_text(value), R"({"B":"x\"\\\n\t\u0001/é","a":[1834.0,-3,18446744073709551615,null],"b":1e16,)"
                                  R"("c":{"y":false,"z":true}})");
}

TEST(JsonWriter, ReplacesBytesThatAreNotUtf8) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"ok", "\"ok\""},
      {"\xff", "\"\xEF\xBF\xBD\""},
      {"a\xC3", "\"a\xEF\xBF\xBD\""},                                // truncated sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    json::append_string(out, c.input);
    EXPECT_EQ(out, c.expected);
  }
}

UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long nanos) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
}

TEST(JsonTime, PicksTheFractionWidthFromTheNanoseconds) {
  const struct {
    long long nanos;
    const char* z;
  } cases[] = {
      {0, "2025-03-01T18:04:05Z"},
      {5'000'000, "2025-03-01T18:04:05.005Z"},
      {123'000, "2025-03-01T18:04:05.000123Z"},
      {123'456'700, "2025-03-01T18:04:05.123456700Z"},
      {100, "2025-03-01T18:04:05.000000100Z"},
      {999'999'999, "2025-03-01T18:04:05.999999999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_rfc3339(at(2025, 3, 1, 18, 4, 5, c.nanos), json::UtcZone::Z), c.z);
  }
  EXPECT_EQ(json::format_rfc3339(at(2025, 3, 1, 18, 4, 5, 5'000'000), json::UtcZone::PlusOffset),
            "2025-03-01T18:04:05.005+00:00");
  // Before 1970 the second and its fraction still count forwards.
  EXPECT_EQ(json::format_rfc3339(at(1969, 12, 31, 23, 59, 59, 500'000'000), json::UtcZone::Z),
            "1969-12-31T23:59:59.500Z");
}

PlayerStats live_player() { return {"Me#EUW", "Ahri", "ORDER", {3, 1, 7}, 120u, 11u, 500.5}; }

MatchResult sample_result() {
  MatchResult r;
  r.game_id = 18446744073709551615ull;
  r.win = true;
  r.kda = {3, 1, 7};
  r.game_mode = "CLASSIC";
  r.game_duration = 1834.0;
  r.champion_name = "Ahri";
  r.timestamp = at(2025, 3, 1, 18, 4, 5, 5'000'000);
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
    EXPECT_TRUE(text.ends_with(R"("timestamp":"1970-01-01T00:00:00Z","players":[]})")) << text;
  }
  MatchResult with_nan_gold;
  with_nan_gold.players = {{"a", "b", "ORDER", {}, {}, {}, std::numeric_limits<double>::quiet_NaN()}};
  EXPECT_NE(serialize_match_result(with_nan_gold).find(R"("currentGold":null})"), std::string::npos);
}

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
  EXPECT_EQ(match_result_to_value(result), nlohmann::json::parse(serialize_match_result(result)));
}

}  // namespace
}  // namespace fairwind
