// The loading-screen overlay of a game with a client and game that behave as
// the real ones do: the session names nobody (only puuids), the game refuses
// connections and then answers 404 through a loading screen of several
// seconds. The overlay window shows the players, first by Riot ID, then by
// the Discord names the test origin knows, before the game starts; when the
// game clock starts it is hidden.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;

bool covers_the_screen(const test::WindowInfo& window) { return window.width == 1920 && window.height == 1080; }

TEST_F(EndToEnd, LoadingScreenOverlayShowsDiscordNamesAndHidesWhenTheGameStarts) {
  GameStory game;
  game.game_id = 7601;
  // Four turns, a second each, of loading screen (404), then the game runs.
  game.clock = {0.0, 0.0, 0.0, 0.0, 15.0, 30.0};
  auto story = story_of({}, {game});
  // The game stays on its loading screen until the test has looked at it,
  // and in play until the test has seen the overlay go: the end of the game
  // hides it too, so it must not come first.
  for (auto& turn : story)
    if (turn.label == "game: InProgress 3" || turn.label == "game: InProgress 5") turn.hold = true;
  client(std::move(story));
  for (const auto& player : game.players) {
    client().answer("GET", "/lol-summoner/v2/summoners/puuid/puuid-" + player.game_name,
                    test::ScriptedAnswer::json(json{{"gameName", player.game_name},
                                                    {"tagLine", player.tag_line},
                                                    {"nameVisibilityType", "VISIBLE"},
                                                    {"puuid", "puuid-" + player.game_name}}
                                                   .dump()));
  }

  platform({{"preloader", {step::emit("preloader:ready")}}, {"main", {step::mark("ready")}}});
  platform().server().reply("/api/overlay/discord-lookup",
                            {200,
                             R"([{"riotId":"Me#EUW","discordName":"me.discord"},{"riotId":"Rival#NA1",)"
                             R"("discordName":"rival"},{"riotId":"Foe#NA1","discordName":null},)"
                             R"({"riotId":"mate#euw","discordName":"not this one"}])",
                             "application/json",
                             {}});
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  ASSERT_TRUE(platform().wait_done("overlay"));
  client().launch();

  const std::string by_riot_id =
      R"({"players":[{"name":"Rival#NA1","team":"CHAOS","teamIndex":0},{"name":"Foe#NA1","team":"CHAOS",)"
      R"("teamIndex":1},{"name":"Me#EUW","team":"ORDER","teamIndex":0},{"name":"Mate#EUW","team":"ORDER",)"
      R"("teamIndex":1}],"visible":true})";
  const std::string by_discord_name =
      R"({"players":[{"name":"rival","team":"CHAOS","teamIndex":0},{"name":"Foe#NA1","team":"CHAOS","teamIndex":1},)"
      R"({"name":"me.discord","team":"ORDER","teamIndex":0},{"name":"Mate#EUW","team":"ORDER","teamIndex":1}],)"
      R"("visible":true})";
  const auto overlay_lists = [&] { return payload_texts(platform().events("overlay", "overlay:players")); };

  // The last turn of the loading screen is held: the game has not started.
  ASSERT_TRUE(client().wait_turn("game: InProgress 3"));
  EXPECT_TRUE(test::eventually([&] { return std::ranges::count(overlay_lists(), by_discord_name) > 0; }))
      << "the overlay page has no Discord names while the game loads";
  EXPECT_TRUE(test::eventually([&] { return std::ranges::any_of(viewable_windows(), covers_the_screen); }))
      << "the overlay window is not on screen during the loading screen";
  // The program asked the game meanwhile, and had only 404s for an answer.
  EXPECT_FALSE(client().live_requests().empty());
  client().release();
  ASSERT_TRUE(client().wait_turn("game: InProgress 5"));
  EXPECT_TRUE(test::eventually([&] { return std::ranges::none_of(viewable_windows(), covers_the_screen); }))
      << "the overlay window stays on screen after the game started";
  client().release();
  ASSERT_TRUE(client().wait_end());

  // One look-up at the test origin, without any token.
  const auto lookups = platform().requests_to("/api/overlay/discord-lookup");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0].method, "POST");
  EXPECT_EQ(lookups[0].body, R"({"riotIds":["Me#EUW","Mate#EUW","Rival#NA1","Foe#NA1"]})");
  EXPECT_TRUE(lookups[0].header_values("Authorization").empty());
  EXPECT_EQ(lookups[0].header("Content-Type"), "application/json");

  // The overlay page saw the players under their Riot IDs, then under the
  // names the back end knows (the first match of the exact Riot ID only),
  // and nothing shown after the game started.
  const auto players = overlay_lists();
  ASSERT_GE(players.size(), 2u);
  EXPECT_EQ(players[0], by_riot_id);
  const auto named = std::ranges::find(players, by_discord_name);
  const auto gone = std::ranges::find(players, R"({"players":[],"visible":false})");
  EXPECT_LT(named, gone);
  EXPECT_EQ(players.back(), R"({"players":[],"visible":false})");
  for (const auto& list : players) EXPECT_EQ(list.find("puuid"), std::string::npos) << list;

  const auto states = payload_texts(platform().events("overlay", "overlay:state"));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), R"({"playersCount":0,"reason":"phase_in_progress","visible":false})");
  EXPECT_NE(std::ranges::find(states, R"({"playersCount":4,"reason":"showing","visible":true})"), states.end());
  const auto hidden = std::ranges::find(states, R"({"playersCount":0,"reason":"hidden","visible":false})");
  ASSERT_NE(hidden, states.end());
  EXPECT_TRUE(std::all_of(hidden, states.end(), [](const std::string& s) {
    return s.find(R"("visible":true)") == s.npos;
  })) << "shown again after the game started";
  // Every page hears the overlay's events.
  EXPECT_EQ(payload_texts(platform().events("main", "overlay:state")), states);
}

}  // namespace
}  // namespace fairwind::e2e
