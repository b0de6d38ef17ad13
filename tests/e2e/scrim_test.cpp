// A scrim: the page takes the scrim's players from the back end, opens the
// lobby on a client that was running before the program started, invites
// friends, and the finished game goes to the scrim's result endpoint once.
#include "e2e/e2e_fixture.hpp"

namespace fairwind::e2e {
namespace {

using nlohmann::json;
using test::ScriptedAnswer;

// The friends list as the running client sends it: the tag as "gameTag",
// many members the program does not read.
constexpr const char* kFriends = R"([
  {"availability":"chat","displayGroupId":0,"gameName":"Mate","gameTag":"EUW","icon":29,
   "id":"puuid-Mate@eu1.pvp.net","lol":{"gameStatus":"outOfGame"},"name":"Mate","note":"","patchline":"live",
   "pid":"puuid-Mate@eu1.pvp.net","platformId":"EUW1","product":"league_of_legends","productName":"League of Legends",
   "puuid":"puuid-Mate","statusMessage":"","summary":"","summonerId":2002,"time":0},
  {"availability":"dnd","gameName":"Rival","gameTag":"NA1","icon":7,"name":"Rival","puuid":"puuid-Rival",
   "summonerId":2003},
  {"availability":"offline","gameName":"","gameTag":"","name":"","puuid":"puuid-ghost","summonerId":0},
  {"gameName":"Foe","tagLine":"NA1","puuid":"puuid-Foe","summonerId":-5}
])";

TEST_F(EndToEnd, ScrimLobbyFromTheBackEndsPlayersAndItsResultSubmitted) {
  GameStory game;
  game.game_id = 7301;
  game.before = {"ChampSelect"};
  game.clock = {0.0, 20.0, 40.0};
  game.local_kills = {0, 1, 3};
  // Three end phases follow the game, the last two identical; the checks below expect a single
  // result from them.
  game.after = {"WaitingForStats", "PreEndOfGame", "EndOfGame", "EndOfGame"};
  game.ending_with_block = 1;
  client(story_of({idle_turn("Lobby", true)}, {game}));
  client().answer("POST", "/lol-lobby/v2/lobby",
                  ScriptedAnswer::json(R"({"canStartActivity":false,"gameConfig":{"customLobbyName":"Fairwind Scrim",)"
                                       R"("maxLobbySize":10},"localMember":{"isLeader":true},"partyId":"p-1"})"));
  client().answer("GET", "/lol-chat/v1/friends", ScriptedAnswer::json(kFriends));
  client().answer("POST", "/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json("[]"));
  // The back end's list mixes shapes: objects, a [name, tag] pair, an empty gameName, a null
  // tagLine and an entry with no gameName. The lobby answer below shows which of these survive.
  backend().reply("/api/scrims/s-9/players",
                  {200,
                   R"([{"gameName":"Mate","tagLine":"EUW","role":"SUPPORT"},["Rival","NA1"],)"
                   R"({"gameName":"","tagLine":"EUW"},{"gameName":"Foe","tagLine":null},{"tagLine":"X"}])",
                   "application/json",
                   {}});

  const std::string secret = token("scrim");
  // The same request object feeds both set_active_scrim and create_scrim_lobby.
  const json scrim = {{"req", {{"scrimId", "s-9"}, {"authToken", secret}, {"backendUrl", backend_url()}}}};
  platform(
      {{"preloader", {step::emit("preloader:ready")}},
       {"main",
        {step::call("set_active_scrim", scrim, "set-scrim"), step::call("create_scrim_lobby", scrim, "lobby"),
         step::call("lcu_get_friends", nullptr, "friends"),
         step::call("lcu_invite_to_lobby", {{"summonerIds", {2002, 2003}}}, "invite"), step::mark("ready"),
         step::wait("lcu:match-result"), step::wait("lcu:status", {{"phase", "EndOfGame"}, {"hasMatchData", false}}),
         step::call("get_lcu_status", nullptr, "status"), step::mark("done")}}});
  // This client was running before the program started.
  client().launch();
  start_program();
  ASSERT_TRUE(wait_for_main_mark("ready"));
  // The main page marks ready only after its lobby, friends and invite calls, so release is
  // reached only once those have run.
  client().release();
  ASSERT_TRUE(wait_for_main_mark("done", 90s));
  ASSERT_TRUE(client().wait_end());

  // The players came from the back end with the scrim's token.
  const auto players = requests(backend(), "GET", "/api/scrims/s-9/players");
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(players[0].header("Authorization"), "Bearer " + secret);
  // The players list is fetched once, as a GET with the scrim's bearer token and no body.
  EXPECT_EQ(players[0].body, "");

  const auto lobby = platform().wait_answer("main", "lobby");
  ASSERT_TRUE(lobby);
  // needFriend keeps the back end's order and takes Rival from the pair. Foe's null tagLine
  // becomes "", while the empty-name and nameless entries are dropped.
  EXPECT_EQ(lobby->text(), R"({"success":true,"error":null,"needFriend":[{"gameName":"Mate","tagLine":"EUW"},)"
                           R"({"gameName":"Rival","tagLine":"NA1"},{"gameName":"Foe","tagLine":""}]})");
  const auto lobbies = client().requests_to("POST", "/lol-lobby/v2/lobby");
  ASSERT_EQ(lobbies.size(), 1u);
  // The lobby the program requests is a fixed custom CLASSIC one: map 11, five a side, named
  // "Fairwind Scrim", with no password.
  EXPECT_EQ(lobbies[0].body,
            R"({"customGameLobby":{"configuration":{"gameMode":"CLASSIC","gameMutator":"","gameServerRegion":"",)"
            R"("mapId":11,"mutators":{"id":1},"spectatorPolicy":"AllAllowed","teamSize":5},)"
            R"("lobbyName":"Fairwind Scrim","lobbyPassword":null},"isCustom":true})");

  const auto friends = platform().wait_answer("main", "friends");
  ASSERT_TRUE(friends);
  // Each friend is cut down to four fields. The ghost with an empty gameName is dropped. Foe's tag
  // is read from "tagLine" when "gameTag" is missing, its summonerId of -5 becomes null, and a
  // missing availability becomes "offline".
  EXPECT_EQ(friends->text(), R"([{"gameName":"Mate","tagLine":"EUW","availability":"chat","summonerId":2002},)"
                             R"({"gameName":"Rival","tagLine":"NA1","availability":"dnd","summonerId":2003},)"
                             R"({"gameName":"Foe","tagLine":"NA1","availability":"offline","summonerId":null}])");
  const auto invite = platform().wait_answer("main", "invite");
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->text(), "null");
  const auto invitations = client().requests_to("POST", "/lol-lobby/v2/lobby/invitations");
  ASSERT_EQ(invitations.size(), 1u);
  // The single invitations request carries one object per summonerId, in the order the page passed
  // them.
  EXPECT_EQ(invitations[0].body, R"([{"toSummonerId":2002},{"toSummonerId":2003}])");

  // The game's result went to the scrim once, in its own body form.
  const auto results = requests(backend(), "POST", "/api/scrims/s-9/game-result");
  ASSERT_EQ(results.size(), 1u);
  // kills of 3 is the last of local_kills. The champion, assists, deaths and duration come from
  // the client's story, not from this test.
  EXPECT_EQ(results[0].body,
            R"({"assists":5,"championName":"Ahri","deaths":2,"gameDuration":1834.0,"gameId":7301,"kills":3,)"
            R"("result":"WIN"})");
  EXPECT_EQ(results[0].header("Authorization"), "Bearer " + secret);
  EXPECT_EQ(results[0].header("Content-Type"), "application/json");
  // Nothing is posted as bracket live data under the scrim's id.
  EXPECT_TRUE(requests(backend(), "POST", "/api/brackets/matches/s-9/live-data").empty());

  // A scrim result is not announced; three end phases gave one result.
  EXPECT_EQ(count_events(platform().reports(), "main", "lcu:match-result"), 1u);
  EXPECT_EQ(count_events(platform().reports(), "main", "lcu:result-submitted"), 0u);
  const auto status = platform().wait_answer("main", "status");
  ASSERT_TRUE(status);
  // hasMatchData is false here, matching the status the page waited for before asking.
  EXPECT_EQ(status->text(), R"({"connected":true,"phase":"EndOfGame","summonerName":"Me#EUW","hasMatchData":false})");
}

}  // namespace
}  // namespace fairwind::e2e
