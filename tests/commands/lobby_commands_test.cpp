// The lobby commands against a fake back end and a fake League client: which
// peer is asked what, in which order, and what the page is answered.
#include "commands/lobby_commands.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "support/fake_backend.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::BackendReply;
using test::ScriptedAnswer;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The path the back end is asked for the players of scrim s-1; every scrim_request below uses that
// id.
constexpr const char* kPlayersPath = "/api/scrims/s-1/players";
// The exact body the client must receive for a scrim lobby, team size 5 and the fixed name. It is
// compared byte for byte, so member order counts.
constexpr const char* kScrimLobbyBody =
    R"({"customGameLobby":{"configuration":{"gameMode":"CLASSIC","gameMutator":"","gameServerRegion":"","mapId":11,)"
    R"("mutators":{"id":1},"spectatorPolicy":"AllAllowed","teamSize":5},"lobbyName":"Fairwind Scrim",)"
    R"("lobbyPassword":null},"isCustom":true})";

// Builds the same body for the test lobby. The name goes through json::dump, so quotes and spaces
// are written as JSON would; lobby_body(" spaced ", 5) holds "teamSize":5 and "lobbyName":" spaced
// ".
std::string lobby_body(std::string_view name, int team_size) {
  return R"({"customGameLobby":{"configuration":{"gameMode":"CLASSIC","gameMutator":"","gameServerRegion":"",)"
         R"("mapId":11,"mutators":{"id":1},"spectatorPolicy":"AllAllowed","teamSize":)" +
         std::to_string(team_size) + R"(},"lobbyName":)" + json(name).dump() +
         R"(,"lobbyPassword":null},"isCustom":true})";
}

// Fixture with one back end, one client and one harness for the tests that do not build their own
// per case.
class LobbyCommands : public ::testing::Test {
 protected:
  // Puts a scrim request under the "req" argument, with scrim id s-1 and token tok-1 unless
  // another token is given.
  json scrim_request(std::string backend_url, std::string token = "tok-1") const {
    return {{"req", {{"scrimId", "s-1"}, {"authToken", token}, {"backendUrl", backend_url}}}};
  }

  // Keeps only requests on /lol-lobby/ paths, so any other request the fake client records does
  // not enter the counts.
  std::vector<test::RecordedRequest> lobby_requests() const {
    std::vector<test::RecordedRequest> out;
    for (auto& r : client.requests())
      if (r.path.starts_with("/lol-lobby/")) out.push_back(r);
    return out;
  }

  test::FakeBackend backend;
  test::FakeLeagueClient client;
  test::CommandHarness h;
};

TEST_F(LobbyCommands, ScrimLobbyOutcomes) {
  // Players come as objects or as two-element lists. As need_friend shows, entries with an empty,
  // null or absent game name are dropped, a null tag line becomes "", and extra members such as
  // rank are not passed on.
  const std::string players =
      R"([{"gameName":"Ann","tagLine":"EUW","rank":"gold"},["Bob",null],{"gameName":"","tagLine":"X"},)"
      R"({"gameName":null},["Cy",""],{"tagLine":"Z"}])";
  const std::string need_friend =
      R"([{"gameName":"Ann","tagLine":"EUW"},{"gameName":"Bob","tagLine":""},{"gameName":"Cy","tagLine":""}])";
  // lobby_asked says whether the client must have received exactly one lobby request.
  struct Case {
    std::string name;
    BackendReply players;
    bool client_runs;
    ScriptedAnswer lobby;
    std::string answer;  // exact, or a prefix of a rejection
    bool lobby_asked;
  };
  // needFriend is answered even when the lobby fails ("no client", "client refuses the lobby"). It
  // is null when the back end refuses, and null rather than [] when no player is left. Any non-2xx
  // reply, 302 included, is an answer with success false. A body that is not a list of such
  // players is a rejection, and the client is then never asked.
  const Case cases[] = {
      {"lobby made",
       {200, players},
       true,
       ScriptedAnswer::json("{}"),
       R"({"success":true,"error":null,"needFriend":)" + need_friend + "}",
       true},
      {"no players left",
       {200, R"([{"gameName":""},["",null]])"},
       true,
       ScriptedAnswer::json("{}"),
       R"({"success":true,"error":null,"needFriend":null})",
       true},
      {"empty list",
       {201, "[]"},
       true,
       ScriptedAnswer::json("{}"),
       R"({"success":true,"error":null,"needFriend":null})",
       true},
      {"back end refuses",
       {404, "not found", "text/plain"},
       true,
       ScriptedAnswer::json("{}"),
       R"({"success":false,"error":"Сервер вернул 404 Not Found: not found","needFriend":null})",
       false},
      {"back end redirects",
       {302, "", "text/plain"},
       true,
       ScriptedAnswer::json("{}"),
       R"({"success":false,"error":"Сервер вернул 302 Found: ","needFriend":null})",
       false},
      {"no client",
       {200, players},
       false,
       ScriptedAnswer::json("{}"),
       R"({"success":false,"error":"Запустите клиент League of Legends","needFriend":)" + need_friend + "}",
       false},
      {"client refuses the lobby",
       {200, players},
       true,
       ScriptedAnswer::json("busy", 500),
       R"({"success":false,"error":"LCU lobby: 500 Internal Server Error busy","needFriend":)" + need_friend + "}",
       true},
      {"an object, not a list",
       {200, R"({"players":[]})"},
       true,
       ScriptedAnswer::json("{}"),
       "rejected: Ответ сервера: ",
       false},
      {"trailing text", {200, "[] x"}, true, ScriptedAnswer::json("{}"), "rejected: Ответ сервера: ", false},
      {"a game name that is a number",
       {200, R"([{"gameName":7}])"},
       true,
       ScriptedAnswer::json("{}"),
       "rejected: Ответ сервера: ",
       false},
      {"a pair of three",
       {200, R"([["a","b","c"]])"},
       true,
       ScriptedAnswer::json("{}"),
       "rejected: Ответ сервера: ",
       false},
      {"a player that is a text",
       {200, R"(["Ann#EUW"])"},
       true,
       ScriptedAnswer::json("{}"),
       "rejected: Ответ сервера: ",
       false},
  };
  // Each case builds its own back end, client and harness, so recorded requests and a found client
  // do not carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeBackend peer;
    peer.reply(kPlayersPath, c.players);
    test::FakeLeagueClient league;
    league.answer("POST", "/lol-lobby/v2/lobby", c.lobby);
    test::CommandHarness run;
    // Without find_client the harness's environment finds no client, which gives the "no client"
    // case.
    if (c.client_runs) run.find_client(league);

    // The two extra slashes after the base address must still lead to exactly kPlayersPath, as the
    // path check below requires.
    const std::string answer = run.text("create_scrim_lobby", scrim_request(peer.base_url() + "//"));
    if (c.answer.starts_with("rejected: ")) {
      EXPECT_THAT(answer, StartsWith(c.answer));
    } else {
      EXPECT_EQ(answer, c.answer);
    }

    const auto asked = peer.requests();
    // The back end is asked once in every case, rejections included, so the players body is judged
    // only after it arrives.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].method, "GET");
    EXPECT_EQ(asked[0].path, kPlayersPath);
    EXPECT_EQ(asked[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(asked[0].body, "");

    const auto lobby = league.requests();
    ASSERT_EQ(lobby.size(), c.lobby_asked ? 1u : 0u);
    if (c.lobby_asked) {
      EXPECT_EQ(lobby[0].path, "/lol-lobby/v2/lobby");
      // The lobby body never depends on the players list; the same fixed body goes out whatever
      // the back end answered.
      EXPECT_EQ(lobby[0].body, kScrimLobbyBody);
    }
  }
}

// Each request holds a bad address or a token with a line break that would split the request's
// headers. Either way the command must answer before anything is sent.
TEST_F(LobbyCommands, ABackEndRequestThatCannotBeSentIsRefusedBeforeAnythingIsSent) {
  h.find_client(client);
  const struct {
    std::string name;
    json request;
    std::string detail;
  } cases[] = {
      {"slashes only", scrim_request("///"), "not a usable address"},
      {"not absolute", scrim_request("backend.example"), "not a usable address"},
      {"another scheme", scrim_request("ftp://127.0.0.1:1"), "not a usable address"},
      {"a line break in the URL", scrim_request(backend.base_url() + "\r\nX-Evil: 1"), "not a usable address"},
      {"a line break in the token", scrim_request(backend.base_url(), "tok\r\nX-Evil: 1"), "control character"},
  };
  for (const auto& c : cases) {
    // An address can be refused at argument checking or when the request is built, so either
    // prefix is accepted, but the detail text must match the case.
    const std::string answer = h.text("create_scrim_lobby", c.request);
    // An address is refused when the page hands it over; a token when sent.
    EXPECT_THAT(answer, AnyOf(StartsWith("rejected: Запрос к серверу: "),
                              StartsWith("rejected: command create_scrim_lobby: argument \"req\" is invalid: field "
                                         "\"backendUrl\" is refused: ")))
        << c.name;
    EXPECT_THAT(answer, HasSubstr(c.detail)) << c.name;
    // The rejection may not quote the token together with its raw line break.
    EXPECT_EQ(answer.find("tok\r"), std::string::npos) << c.name;
  }
  // Checked once after all cases, so no case may have sent anything to either peer.
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(client.requests().empty());
}

TEST_F(LobbyCommands, AnUnreachableBackEndIsARejection) {
  // Keeps only the address of a back end destroyed before the command runs.
  const std::string closed = [] {
    test::FakeBackend gone;
    return gone.base_url();
  }();
  h.find_client(client);
  EXPECT_THAT(h.text("create_scrim_lobby", scrim_request(closed)), StartsWith("rejected: Запрос к серверу: "));
  // A failed players request stops the command before the client is asked.
  EXPECT_TRUE(client.requests().empty());
}

TEST_F(LobbyCommands, AHungBackEndEndsInARejection) {
  // The reply below is held five minutes, far beyond both time limits set here, so the command has
  // to give up on its own. Setting env before find_client means the table built at the first call
  // uses these limits.
  h.env.backend.limits = {std::chrono::seconds(2), std::chrono::milliseconds(300), std::size_t{1} << 20};
  backend.reply(kPlayersPath, {200, "[]", "application/json", std::chrono::minutes(5)});
  h.find_client(client);
  EXPECT_THAT(h.text("create_scrim_lobby", scrim_request(backend.base_url())),
              StartsWith("rejected: Запрос к серверу: "));
  EXPECT_TRUE(client.requests().empty());
}

// Team size 0 goes out as 1 and anything above 5 as 5. For example, 7 and 4294967295 both send
// teamSize 5. The name goes out as given, blank or spaced. A negative or fractional size is
// refused before anything is sent.
TEST_F(LobbyCommands, TestLobbyClampsItsTeamSize) {
  h.find_client(client);
  client.answer("POST", "/lol-lobby/v2/lobby", ScriptedAnswer::json("{}"));
  const struct {
    json team_size;
    std::string name;
    std::string answer;
    int sent_size;  // 0: nothing sent
  } cases[] = {
      {0, "Test", "null", 1},
      {3, "Test", "null", 3},
      {5, " spaced ", "null", 5},
      {7, "", "null", 5},
      {4294967295u, "Big", "null", 5},
      {-1, "Test",
       "rejected: command lcu_create_test_lobby: argument \"teamSize\" is invalid: expected a whole number from 0 to "
       "4294967295",
       0},
      {2.5, "Test",
       "rejected: command lcu_create_test_lobby: argument \"teamSize\" is invalid: expected a whole number from 0 to "
       "4294967295",
       0},
  };
  for (const auto& c : cases) {
    // Cleared per case, so lobby_requests counts only this case's request.
    client.server().clear_requests();
    EXPECT_EQ(h.text("lcu_create_test_lobby", {{"teamSize", c.team_size}, {"lobbyName", c.name}}), c.answer)
        << c.team_size;
    const auto sent = lobby_requests();
    ASSERT_EQ(sent.size(), c.sent_size ? 1u : 0u) << c.team_size;
    if (c.sent_size) {
      EXPECT_EQ(sent[0].body, lobby_body(c.name, c.sent_size));
    }
  }
  // A missing teamSize and a null lobbyName are argument errors and send nothing.
  EXPECT_EQ(h.text("lcu_create_test_lobby", {{"lobbyName", "x"}}),
            "rejected: command lcu_create_test_lobby: argument \"teamSize\" is missing");
  EXPECT_EQ(h.text("lcu_create_test_lobby", {{"teamSize", 2}, {"lobbyName", nullptr}}),
            "rejected: command lcu_create_test_lobby: argument \"lobbyName\" is invalid: expected a text");

  // Scripting the path again replaces the earlier answer. A 500 with an empty body still rejects,
  // the empty body leaving a trailing space after the status text.
  client.answer("POST", "/lol-lobby/v2/lobby", ScriptedAnswer::json("", 500));
  EXPECT_EQ(h.text("lcu_create_test_lobby", {{"teamSize", 2}, {"lobbyName", "x"}}),
            "rejected: LCU lobby: 500 Internal Server Error ");
}

// Ids go out in the order given, one object each, and the largest unsigned 64-bit value passes
// unchanged. A bad item rejects the whole list with its index, and nothing is sent.
TEST_F(LobbyCommands, InvitationsGoOutAsTheyCame) {
  h.find_client(client);
  client.answer("POST", "/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json("{}"));
  const struct {
    json ids;
    std::string answer;
    const char* body;  // nullptr: nothing sent
  } cases[] = {
      {json::array(), "null", "[]"},
      {{2, 1, 18446744073709551615u},
       "null",
       R"([{"toSummonerId":2},{"toSummonerId":1},{"toSummonerId":18446744073709551615}])"},
      {{1, -2},
       "rejected: command lcu_invite_to_lobby: argument \"summonerIds\" is invalid: item 1: expected a whole number "
       "from 0 to 18446744073709551615",
       nullptr},
      {{"1"},
       "rejected: command lcu_invite_to_lobby: argument \"summonerIds\" is invalid: item 0: expected a whole number "
       "from 0 to 18446744073709551615",
       nullptr},
      {1, "rejected: command lcu_invite_to_lobby: argument \"summonerIds\" is invalid: expected a list", nullptr},
  };
  for (const auto& c : cases) {
    client.server().clear_requests();
    EXPECT_EQ(h.text("lcu_invite_to_lobby", {{"summonerIds", c.ids}}), c.answer) << c.ids;
    const auto sent = lobby_requests();
    ASSERT_EQ(sent.size(), c.body ? 1u : 0u) << c.ids;
    if (c.body) {
      EXPECT_EQ(sent[0].body, c.body);
    }
  }
  client.answer("POST", "/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json("nope", 403));
  // A refused invitation is a rejection carrying the status and the client's body.
  EXPECT_EQ(h.text("lcu_invite_to_lobby", {{"summonerIds", {1}}}), "rejected: LCU invite: 403 Forbidden nope");
}

// The fixture's client is never found here, so both commands are refused before any request
// reaches it.
TEST_F(LobbyCommands, WithoutAClientTheClientCommandsAreRefused) {
  EXPECT_EQ(h.text("lcu_create_test_lobby", {{"teamSize", 5}, {"lobbyName", "x"}}),
            "rejected: Запустите клиент League of Legends");
  EXPECT_EQ(h.text("lcu_invite_to_lobby", {{"summonerIds", {1}}}), "rejected: Запустите клиент League of Legends");
  EXPECT_TRUE(client.requests().empty());
}

}  // namespace
}  // namespace fairwind

namespace fairwind {
namespace {

// A back-end address off the platform's https host is refused by both scrim commands. An id
// holding path characters must then stay inside one segment of the players path.
TEST_F(LobbyCommands, AForeignBackEndIsRefusedAndAnIdStaysInItsSegment) {
  h.find_client(client);
  const std::string refused =
      h.text("create_scrim_lobby",
             {{"req", {{"scrimId", "s-1"}, {"authToken", "tok"}, {"backendUrl", "https://evil.example"}}}});
  EXPECT_EQ(refused,
            "rejected: command create_scrim_lobby: argument \"req\" is invalid: field \"backendUrl\" is refused: "
            "https://evil.example is not the platform's back end (https on fairwind-cup.gg)");
  // Only the rejection prefix is checked for set_active_scrim; its detail is the same kind of
  // field refusal.
  EXPECT_EQ(h.text("set_active_scrim",
                   {{"req", {{"scrimId", "s-1"}, {"authToken", "tok"}, {"backendUrl", "https://evil.example"}}}})
                .find("rejected: "),
            0u);

  // A default reply serves any path, since how the odd id is escaped is not fixed here.
  backend.set_default_reply({200, "[]", "application/json", {}});
  (void)h.text("create_scrim_lobby",
               {{"req", {{"scrimId", "../../../evil?x="}, {"authToken", "tok"}, {"backendUrl", backend.base_url()}}}});
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  // Only the start and end of the path are checked, so the id may be escaped in any way that keeps
  // it between them.
  EXPECT_TRUE(requests[0].path.starts_with("/api/scrims/")) << requests[0].path;
  EXPECT_TRUE(requests[0].path.ends_with("/players")) << requests[0].path;
}

}  // namespace
}  // namespace fairwind
