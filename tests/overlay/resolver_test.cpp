// The overlay name resolver: the record rule, the look-up's answer, and the
// look-up and both resolve operations against a fake back end.
#include "overlay/resolver.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::BackendReply;

constexpr const char* kLookupPath = "/api/overlay/discord-lookup";

OverlayPlayer op(std::string riot_id, std::string name, std::string team, std::uint32_t index) {
  return {std::move(riot_id), std::move(name), std::move(team), index};
}

TEST(BuildOverlayPlayers, TeamRuleIndicesOrderAndNames) {
  struct Case {
    std::string name;
    std::vector<OverlayEntry> entries;
    std::vector<DiscordLookupResult> results;
    std::vector<OverlayPlayer> expected;
  };
  const Case cases[] = {
      {"CHAOS before ORDER, each team in source order",
       {{"p1", "ORDER"}, {"p2", "CHAOS"}, {"p3", "ORDER"}, {"p4", "CHAOS"}},
       {},
       {op("p2", "p2", "CHAOS", 0), op("p4", "p4", "CHAOS", 1), op("p1", "p1", "ORDER", 0),
        op("p3", "p3", "ORDER", 1)}},
      {"only exactly ORDER is ORDER",
       {{"a", "order"}, {"b", ""}, {"c", "ORDER "}, {"d", "NEUTRAL"}, {"e", "ORDER"}},
       {},
       {op("a", "a", "CHAOS", 0), op("b", "b", "CHAOS", 1), op("c", "c", "CHAOS", 2), op("d", "d", "CHAOS", 3),
        op("e", "e", "ORDER", 0)}},
      {"the first result of a Riot ID decides, a null name gives the Riot ID",
       {{"x#1", "ORDER"}},
       {{"x#1", std::nullopt}, {"x#1", "later"}},
       {op("x#1", "x#1", "ORDER", 0)}},
      {"an empty Discord name is a name", {{"x#1", "ORDER"}}, {{"x#1", ""}}, {op("x#1", "", "ORDER", 0)}},
      {"Riot IDs match byte for byte",
       {{"Smolder Fan#EUW", "CHAOS"}, {"rival#na1", "ORDER"}},
       {{"smolder fan#euw", "wrong"}, {"rival#na1", "rival"}},
       {op("Smolder Fan#EUW", "Smolder Fan#EUW", "CHAOS", 0), op("rival#na1", "rival", "ORDER", 0)}},
      {"duplicates keep their places",
       {{"d", "ORDER"}, {"d", "ORDER"}},
       {{"d", "D"}},
       {op("d", "D", "ORDER", 0), op("d", "D", "ORDER", 1)}},
      {"nothing", {}, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(build_overlay_players(c.entries, c.results), c.expected) << c.name;
}

TEST(DiscordLookupAnswer, ArrayOfRiotIdsWithOptionalNames) {
  struct Case {
    std::string name;
    std::string body;
    std::optional<std::vector<DiscordLookupResult>> expected;  // none: a parse failure
  };
  const Case cases[] = {
      {"names, null and absent",
       R"([{"riotId":"a#1","discordName":"A"},{"riotId":"b#2","discordName":null},{"riotId":"c#3"}])",
       std::vector<DiscordLookupResult>{{"a#1", "A"}, {"b#2", std::nullopt}, {"c#3", std::nullopt}}},
      {"other members are skipped", R"([{"riotId":"a#1","discordName":"A","discordId":5,"avatar":null}])",
       std::vector<DiscordLookupResult>{{"a#1", "A"}}},
      {"an empty array", "[]", std::vector<DiscordLookupResult>{}},
      {"an element without riotId", R"([{"discordName":"A"}])", std::nullopt},
      {"a riotId that is no text", R"([{"riotId":7}])", std::nullopt},
      {"a discordName that is no text", R"([{"riotId":"a#1","discordName":5}])", std::nullopt},
      {"an element that is no object", R"(["a#1"])", std::nullopt},
      {"an object instead of the array", R"({"results":[]})", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto results = discord_lookup_results_from_json(json::parse(c.body));
    if (c.expected) {
      ASSERT_TRUE(results.has_value()) << c.name << ": " << results.error();
      EXPECT_EQ(*results, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(results.has_value()) << c.name;
    }
  }
}

TEST(DiscordLookup, PostsTheRiotIdsWithoutAuthorization) {
  test::FakeBackend backend;
  backend.reply(kLookupPath, {200, R"([{"riotId":"a#1","discordName":"A"}])", "application/json", {}});
  const std::vector<std::string> ids = {"a#1", "b \"2\"", "a#1"};
  // Trailing slashes of the base are dropped.
  const auto results = discord_lookup({}, backend.base_url() + "//", ids);
  ASSERT_TRUE(results.has_value());
  EXPECT_EQ(*results, (std::vector<DiscordLookupResult>{{"a#1", "A"}}));
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, kLookupPath);
  EXPECT_EQ(requests[0].body, R"({"riotIds":["a#1","b \"2\"","a#1"]})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(requests[0].header_values("Authorization").empty());
}

struct Resolver : ::testing::Test {
  std::vector<LivePlayer> live_players() const {
    return {{"Smolder Fan#EUW", "Smolder", "ORDER", {}, "Smolder Fan"}, {"Rival Main#NA1", "Zed", "CHAOS", {}, {}}};
  }
  std::pair<std::vector<OverlayPlayer>, bool> cache() const {
    return state->read([](const AppState& s) { return std::pair{s.overlay_players, s.overlay_players_resolved}; });
  }
  void seed(std::vector<OverlayPlayer> players, bool resolved) {
    state->write([&](AppState& s) {
      s.overlay_players = std::move(players);
      s.overlay_players_resolved = resolved;
    });
  }

  test::FakeBackend backend;
  SharedStateHandle state = make_shared_state();
};

TEST_F(Resolver, LoadingScreenPlayersStoredUnderTheirDiscordNames) {
  backend.reply(kLookupPath,
                {200, R"([{"riotId":"Smolder Fan#EUW","discordName":"smolder"}])", "application/json", {}});
  test::CapturedLog log;
  EXPECT_TRUE(resolve_loading_screen_players(*state, live_players(), backend.base_url()));
  EXPECT_EQ(cache(), std::pair(std::vector{op("Rival Main#NA1", "Rival Main#NA1", "CHAOS", 0),
                                           op("Smolder Fan#EUW", "smolder", "ORDER", 0)},
                               true));
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"resolving discord names for 2 players", "overlay: 2 players for loading screen",
                                      "overlay player cache updated"}));
  for (const auto& r : log.records()) EXPECT_EQ(r.target, "fairwind_desktop::overlay::resolver");
  EXPECT_EQ(backend.requests().at(0).body, R"({"riotIds":["Smolder Fan#EUW","Rival Main#NA1"]})");
}

TEST_F(Resolver, AFailedLoadingScreenLookUpLeavesTheCacheAndIsLogged) {
  struct Case {
    std::string name;
    std::optional<BackendReply> reply;  // none: nobody listens
    std::string logged;                 // the error line, or its start
  };
  const Case cases[] = {
      {"status 500", BackendReply{500, "oops", "text/plain", {}},
       "discord lookup returned status 500 Internal Server Error"},
      {"status without a phrase", BackendReply{599, "[]", "application/json", {}},
       "discord lookup returned status 599 <unknown status code>"},
      {"a body that is no array", BackendReply{200, "{}", "application/json", {}},
       "failed to parse discord lookup response: "},
      {"a body that is no JSON", BackendReply{200, "<html>", "text/html", {}},
       "failed to parse discord lookup response: "},
      {"nobody listening", std::nullopt, "discord lookup request failed: "},
  };
  for (const auto& c : cases) {
    seed({op("old", "old", "ORDER", 0)}, false);
    std::string base = backend.base_url();
    if (c.reply) {
      backend.reply(kLookupPath, *c.reply);
    } else {
      base = test::FakeBackend().base_url();  // gone at once: the connection is refused
    }
    test::CapturedLog log;
    EXPECT_FALSE(resolve_loading_screen_players(*state, live_players(), base)) << c.name;
    EXPECT_EQ(cache(), std::pair(std::vector{op("old", "old", "ORDER", 0)}, false)) << c.name;
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u) << c.name;
    EXPECT_EQ(records[1].level, log::Level::Error) << c.name;
    EXPECT_TRUE(records[1].message.starts_with(c.logged)) << c.name << ": " << records[1].message;
  }
}

TEST_F(Resolver, NothingIsSentForAResolvedCacheOrNoPlayers) {
  test::CapturedLog log;
  seed({op("kept", "kept", "CHAOS", 0)}, true);
  EXPECT_TRUE(resolve_loading_screen_players(*state, live_players(), backend.base_url()));
  EXPECT_EQ(cache(), std::pair(std::vector{op("kept", "kept", "CHAOS", 0)}, true));
  seed({op("kept", "kept", "CHAOS", 0)}, false);
  EXPECT_TRUE(resolve_loading_screen_players(*state, {}, backend.base_url()));
  EXPECT_TRUE(resolve_session_players(*state, {}, backend.base_url()));
  EXPECT_EQ(cache(), std::pair(std::vector{op("kept", "kept", "CHAOS", 0)}, false));
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(log.records().empty());
}

TEST_F(Resolver, SessionPlayersAreStoredEvenWhenTheLookUpFails) {
  backend.reply(kLookupPath, {503, "", "text/plain", {}});
  test::CapturedLog log;
  EXPECT_FALSE(resolve_session_players(*state, {{"a#1", "ORDER"}, {"b#2", "CHAOS"}}, backend.base_url()));
  EXPECT_EQ(cache(), std::pair(std::vector{op("b#2", "b#2", "CHAOS", 0), op("a#1", "a#1", "ORDER", 0)}, true));
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"resolving discord names from session for 2 players",
                                                      "overlay: 2 players from session"}));
  // Resolved now: the loading screen's look-up is skipped until a clear.
  EXPECT_TRUE(resolve_loading_screen_players(*state, live_players(), backend.base_url()));
  EXPECT_EQ(backend.requests().size(), 1u);
  clear_player_cache(*state);
  EXPECT_EQ(cache(), std::pair(std::vector<OverlayPlayer>{}, false));
}

// A look-up that outlived its game (the watcher cleared the cache for the
// next one meanwhile) stores nothing, and says so in no line.
TEST_F(Resolver, AListNoLongerWantedIsNotStored) {
  backend.reply(kLookupPath, {200, R"([{"riotId":"a#1","discordName":"late"}])", "application/json", {}});
  test::CapturedLog log;
  const auto unwanted = [] { return false; };
  EXPECT_TRUE(resolve_loading_screen_players(*state, live_players(), backend.base_url(), {}, unwanted));
  EXPECT_TRUE(resolve_session_players(*state, {{"a#1", "ORDER"}}, backend.base_url(), {}, unwanted));
  EXPECT_EQ(cache(), std::pair(std::vector<OverlayPlayer>{}, false));
  EXPECT_EQ(backend.requests().size(), 2u);
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"resolving discord names for 2 players", "overlay: 2 players for loading screen",
                                      "resolving discord names from session for 1 players"}));
}

}  // namespace
}  // namespace fairwind
