#include "backend/endpoints.hpp"

#include <gtest/gtest.h>

namespace fairwind {
namespace {

// The back end routes by these paths; a typo here is a lost report.
TEST(BackendEndpoints, EachEndpointHasItsPathUnderTheTrimmedBase) {
  const std::string_view base = "https://api.example.test//";
  const struct {
    std::string url;
    std::string_view expected;
  } cases[] = {
      // An id is one percent-encoded path segment.
      {bracket_result_url(base, "m 1"), "https://api.example.test/api/brackets/matches/m%201/lcu-result"},
      {scrim_players_url(base, "../../../evil?x="),
       "https://api.example.test/api/scrims/..%2F..%2F..%2Fevil%3Fx%3D/players"},
      {scrim_result_url(base, "7"), "https://api.example.test/api/scrims/7/game-result"},
      {scrim_players_url(base, "7"), "https://api.example.test/api/scrims/7/players"},
      {live_data_url(base, "42"), "https://api.example.test/api/brackets/matches/42/live-data"},
      {win_condition_url(base, "42"), "https://api.example.test/api/brackets/matches/42/win-condition"},
      {discord_lookup_url(base), "https://api.example.test/api/overlay/discord-lookup"},
      {update_manifest_url("https://example.test"), "https://example.test/api/desktop-update"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url, c.expected);
}

}  // namespace
}  // namespace fairwind
