// The loading-screen overlay of a game: while the game loads, the overlay
// window shows the players, first by Riot ID, then by the Discord names the
// test origin knows; when the game clock starts it is hidden.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;

bool covers_the_screen(const test::WindowInfo& window) { return window.width == 1920 && window.height == 1080; }

TEST_F(EndToEnd, LoadingScreenOverlayShowsDiscordNamesAndHidesWhenTheGameStarts) {
  GameStory game;
  game.game_id = 7601;
  game.clock = {0.0, 0.0, 0.6, 15.0, 30.0};
  auto story = story_of({}, {game});
  // The game stays on its loading screen until the test has looked at it,
  // and in play until the test has seen the overlay go: the end of the game
  // hides it too, so it must not come first.
  for (auto& turn : story)
    if (turn.label == "game: InProgress 2" || turn.label == "game: InProgress 4") turn.hold = true;
  client(std::move(story));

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

  ASSERT_TRUE(client().wait_turn("game: InProgress 2"));
  EXPECT_TRUE(test::eventually([&] { return std::ranges::any_of(viewable_windows(), covers_the_screen); }))
      << "the overlay window is not on screen during the loading screen";
  client().release();
  ASSERT_TRUE(client().wait_turn("game: InProgress 4"));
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
  // names the back end knows (the first match of the exact Riot ID only).
  const auto players = payload_texts(platform().events("overlay", "overlay:players"));
  const std::string by_riot_id =
      R"({"players":[{"name":"Rival#NA1","team":"CHAOS","teamIndex":0},{"name":"Foe#NA1","team":"CHAOS",)"
      R"("teamIndex":1},{"name":"Me#EUW","team":"ORDER","teamIndex":0},{"name":"Mate#EUW","team":"ORDER",)"
      R"("teamIndex":1}],"visible":true})";
  const std::string by_discord_name =
      R"({"players":[{"name":"rival","team":"CHAOS","teamIndex":0},{"name":"Foe#NA1","team":"CHAOS","teamIndex":1},)"
      R"({"name":"me.discord","team":"ORDER","teamIndex":0},{"name":"Mate#EUW","team":"ORDER","teamIndex":1}],)"
      R"("visible":true})";
  ASSERT_GE(players.size(), 2u);
  EXPECT_EQ(players[0], by_riot_id);
  EXPECT_EQ(players[1], by_discord_name);
  EXPECT_EQ(players.back(), R"({"players":[],"visible":false})");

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
