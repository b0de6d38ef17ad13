// Every request to the League client's local interface, against the fake
// client's HTTPS server, with credentials given to the connector directly.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lcu/connector.hpp"
#include "lcu/eog_stats.hpp"
#include "lcu/live_data.hpp"
#include "support/fake_league_client.hpp"
#include "support/fake_live_data.hpp"
#include "support/foreign_listener.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::ScriptedAnswer;

constexpr std::string_view kLobbyBodyTest5 =
    R"({"customGameLobby":{"configuration":{"gameMode":"CLASSIC","gameMutator":"","gameServerRegion":"","mapId":11,)"
    R"("mutators":{"id":1},"spectatorPolicy":"AllAllowed","teamSize":5},"lobbyName":"Test","lobbyPassword":null},)"
    R"("isCustom":true})";

class ClientRequests : public ::testing::Test {
 protected:
  ClientRequests() { connector_.credentials = client_.credentials(); }

  static LcuConnector make_connector(HttpLimits limits = kLoopbackLimits) {
    return new_connector({.processes = system_process_list(), .fixed_lockfile_paths = {}, .limits = limits});
  }

  test::RecordedRequest only_request() const {
    const auto requests = client_.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? test::RecordedRequest{} : requests.back();
  }

  test::FakeLeagueClient client_;
  LcuConnector connector_ = make_connector();
};

// Each case scripts nothing and only checks the request that goes out, so whatever the fake
// answers by default is ignored and each result is discarded with a void cast.
TEST_F(ClientRequests, EachOperationSendsItsExactRequest) {
  // Captured by reference by the invitations case; it lives for the whole loop, so the lambda
  // never outlives it.
  const std::uint64_t ids[] = {1, 2};
  struct Case {
    std::string name;
    std::function<void(const LcuConnector&)> run;
    std::string method, path, body;
  };
  const Case cases[] = {
      {"current summoner", [](auto& c) { (void)get_current_summoner(c); }, "GET", "/lol-summoner/v1/current-summoner",
       ""},
      {"summoner name", [](auto& c) { (void)fetch_summoner_name(c); }, "GET", "/lol-summoner/v1/current-summoner", ""},
      {"phase", [](auto& c) { (void)fetch_gameflow_phase(c); }, "GET", "/lol-gameflow/v1/gameflow-phase", ""},
      {"session", [](auto& c) { (void)get_session_players(c); }, "GET", "/lol-gameflow/v1/session", ""},
      {"end of game", [](auto& c) { (void)get_eog_stats_block(c); }, "GET", "/lol-end-of-game/v1/eog-stats-block", ""},
      {"friends", [](auto& c) { (void)get_friends(c); }, "GET", "/lol-chat/v1/friends", ""},
      {"lobby", [](auto& c) { (void)create_custom_lobby(c, "Test", 5); }, "POST", "/lol-lobby/v2/lobby",
       std::string(kLobbyBodyTest5)},
      {"invitations", [&](auto& c) { (void)invite_to_lobby(c, ids); }, "POST", "/lol-lobby/v2/lobby/invitations",
       R"([{"toSummonerId":1},{"toSummonerId":2}])"},
      {"no invitations", [](auto& c) { (void)invite_to_lobby(c, {}); }, "POST", "/lol-lobby/v2/lobby/invitations",
       "[]"},
  };
  // The requests are cleared before each case because the first two cases hit the same path, and
  // only_request must see exactly the request of the case being run.
  for (const auto& c : cases) {
    client_.server().clear_requests();
    c.run(connector_);
    const auto request = only_request();
    EXPECT_EQ(request.method, c.method) << c.name;
    EXPECT_EQ(request.path, c.path) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
    // The Basic value is rebuilt from the fake's password, and it must appear once: a duplicated
    // header would pass a value check alone.
    EXPECT_EQ(request.header("Authorization"), test::expected_basic_authorization(client_.password())) << c.name;
    EXPECT_EQ(request.header_count("Authorization"), 1u) << c.name;
    EXPECT_EQ(request.header("Accept"), "*/*") << c.name;
    // Content-Type is sent only with a body, and the "no invitations" case shows that even the
    // two-byte body "[]" gets one.
    EXPECT_EQ(request.header_count("Content-Type"), c.method == "POST" ? 1u : 0u) << c.name;
    if (c.method == "POST") {
      EXPECT_EQ(request.header("Content-Type"), "application/json") << c.name;
    }
  }
}

// With the credentials cleared, each reader returns its empty value and each writer returns the
// same "LCU not connected" error; the fake records nothing, so the check happens before any
// connection is made.
TEST_F(ClientRequests, WithoutCredentialsNothingIsSent) {
  connector_.credentials.reset();
  const std::uint64_t ids[] = {1};
  EXPECT_EQ(get_current_summoner(connector_), std::nullopt);
  EXPECT_EQ(fetch_summoner_name(connector_), std::nullopt);
  EXPECT_EQ(fetch_gameflow_phase(connector_), GameflowPhase::None);
  EXPECT_EQ(get_session_players(connector_), std::nullopt);
  EXPECT_FALSE(get_eog_stats_block(connector_).has_value());
  EXPECT_EQ(get_friends(connector_).error(), "LCU not connected");
  EXPECT_EQ(create_custom_lobby(connector_, "Test", 5).error(), "LCU not connected");
  EXPECT_EQ(invite_to_lobby(connector_, ids).error(), "LCU not connected");
  EXPECT_TRUE(client_.requests().empty());
}

// Parsing alone, with no server: a non-empty gameName string wins over displayName; tagLine is
// kept only when it is a non-empty string, so 7 becomes ""; an empty or null gameName falls back
// to displayName and then drops even a valid tagLine "EUW"; a non-object or nameless body gives no
// summoner.
TEST(SummonerRule, GameNameTagLineOrDisplayName) {
  struct Case {
    std::string body;
    std::optional<SummonerName> summoner;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {R"({"gameName":"Player","tagLine":"EUW","displayName":"Old"})", SummonerName{"Player", "EUW"}, "Player#EUW"},
      {R"({"gameName":"Player"})", SummonerName{"Player", ""}, "Player"},
      {R"({"gameName":"Player","tagLine":""})", SummonerName{"Player", ""}, "Player"},
      {R"({"gameName":"Player","tagLine":7})", SummonerName{"Player", ""}, "Player"},
      {R"({"gameName":"","displayName":"Someone","tagLine":"EUW"})", SummonerName{"Someone", ""}, "Someone"},
      {R"({"gameName":null,"displayName":"Someone"})", SummonerName{"Someone", ""}, "Someone"},
      {R"({"displayName":"Someone"})", SummonerName{"Someone", ""}, "Someone"},
      {R"({"gameName":"","displayName":""})", std::nullopt, std::nullopt},
      {R"({"tagLine":"EUW","puuid":"x"})", std::nullopt, std::nullopt},
      {R"(["Player","EUW"])", std::nullopt, std::nullopt},
      {R"("Player")", std::nullopt, std::nullopt},
  };
  // Each body is parsed here with nlohmann, so only summoner_from_json's own rules are exercised.
  for (const auto& c : cases) {
    const auto summoner = summoner_from_json(json::parse(c.body));
    EXPECT_EQ(summoner, c.summoner) << c.body;
    // The display name is compared only when a summoner came out; "#" joins the tag only when it
    // is non-empty, e.g. {"Player",""} shows "Player".
    EXPECT_EQ(summoner ? std::optional(summoner_display_name(*summoner)) : std::nullopt, c.name) << c.body;
  }
}

// Through HTTP: a 404 gives nothing even with a good body, text after the JSON value or an empty
// body gives nothing, and an empty displayName does not matter when gameName is set.
TEST_F(ClientRequests, CurrentSummonerThroughTheClient) {
  const std::pair<ScriptedAnswer, std::optional<std::string>> cases[] = {
      {ScriptedAnswer::json(R"({"gameName":"Player","tagLine":"EUW","summonerId":1,"displayName":""})"), "Player#EUW"},
      {ScriptedAnswer::json(R"({"gameName":"Player"})", 404), std::nullopt},
      {ScriptedAnswer::json(R"({"gameName":"Player"} trailing)"), std::nullopt},
      {ScriptedAnswer::json(""), std::nullopt},
  };
  // Each turn scripts the same path again before asking, so each case sees its own answer.
  for (const auto& [answer, name] : cases) {
    client_.answer("GET", "/lol-summoner/v1/current-summoner", answer);
    EXPECT_EQ(fetch_summoner_name(connector_), name) << answer.body;
  }
}

// teamOne players come first as ORDER, then teamTwo as CHAOS, in their order. summonerName ""
// skips the player even with a game name, and null falls to gameName#tagLine. A missing
// summonerName takes summonerInternalName before gameName, while a present non-string one, e.g. 5,
// hides the internal name and uses gameName. Non-object or nameless entries are skipped. An empty
// result, a missing team, a non-object gameData or a non-array team give nullopt.
TEST(SessionRule, NamesAndTeamsOfBothTeams) {
  const auto session = [](json team_one, json team_two) {
    return json{{"gameData", {{"teamOne", std::move(team_one)}, {"teamTwo", std::move(team_two)}}}};
  };
  const auto players = [](std::vector<SessionPlayer> list) { return std::optional(std::move(list)); };
  struct Case {
    std::string name;
    json body;
    std::optional<std::vector<SessionPlayer>> expected;
  };
  const Case cases[] = {
      {"summoner names, first team ORDER",
       session(json::array({{{"summonerName", "A"}}}), json::array({{{"summonerName", "B"}}})),
       players({{"A", "ORDER"}, {"B", "CHAOS"}})},
      {"an empty summoner name skips the player despite a game name",
       session(json::array({{{"summonerName", ""}, {"gameName", "G"}, {"tagLine", "T"}}, {{"summonerName", "A"}}}),
               json::array()),
       players({{"A", "ORDER"}})},
      {"summoner name null: game name and tag line",
       session(json::array({{{"summonerName", nullptr}, {"gameName", "A"}, {"tagLine", "B"}}}), json::array()),
       players({{"A#B", "ORDER"}})},
      {"summoner name null and an empty tag line",
       session(json::array({{{"summonerName", nullptr}, {"gameName", "A"}, {"tagLine", ""}}}), json::array()),
       players({{"A", "ORDER"}})},
      {"internal name when the summoner name is missing",
       session(json::array(), json::array({{{"summonerInternalName", "X"}, {"gameName", "G"}}})),
       players({{"X", "CHAOS"}})},
      {"a present summoner name hides the internal name",
       session(json::array({{{"summonerName", 5}, {"summonerInternalName", "X"}, {"gameName", "G"}}}), json::array()),
       players({{"G", "ORDER"}})},
      {"no usable name at all",
       session(json::array({{{"gameName", 3}}, {{"puuid", "p"}}, "not an object", {{"gameName", ""}}}),
               json::array({{{"summonerName", "B"}}})),
       players({{"B", "CHAOS"}})},
      {"teamTwo missing", json{{"gameData", {{"teamOne", json::array({{{"summonerName", "A"}}})}}}}, std::nullopt},
      {"two empty teams", session(json::array(), json::array()), std::nullopt},
      {"nobody named", session(json::array({{{"summonerName", ""}}}), json::array()), std::nullopt},
      {"gameData not an object", json{{"gameData", json::array()}}, std::nullopt},
      {"a team that is not an array", session(json::object(), json::array()), std::nullopt},
  };
  // Every case is compared as a whole optional vector, so an extra or reordered player fails it.
  for (const auto& c : cases) EXPECT_EQ(session_players_from_json(c.body), c.expected) << c.name;
}

// The first player's empty summonerName drops them despite "Me"/"EUW", and the second has no
// summoner or internal name, so "You#NA1" is the only one; phase, gameId and championId are
// ignored.
TEST_F(ClientRequests, SessionThroughTheClient) {
  client_.answer("GET", "/lol-gameflow/v1/session",
                 ScriptedAnswer::json(R"({"phase":"InProgress","gameData":{"gameId":1,
                   "teamOne":[{"summonerName":"","gameName":"Me","tagLine":"EUW","championId":1}],
                   "teamTwo":[{"gameName":"You","tagLine":"NA1"}]}})"));
  EXPECT_EQ(get_session_players(connector_), (std::vector<SessionPlayer>{{"You#NA1", "CHAOS"}}));
}

// The body is read as one JSON string: surrounding whitespace is allowed, the match is
// case-sensitive, trailing text gives None, and any status up to 299 counts as success. Only the
// 500 case leaves a debug record, not the unknown "champselect".
TEST_F(ClientRequests, PhaseFromTheClientsAnswer) {
  struct Case {
    ScriptedAnswer answer;
    GameflowPhase phase;
    std::optional<std::string> record;
  };
  const Case cases[] = {
      {ScriptedAnswer::json("\"ChampSelect\"\n"), GameflowPhase::ChampSelect, std::nullopt},
      {ScriptedAnswer::json(" \"InProgress\" "), GameflowPhase::InProgress, std::nullopt},
      {ScriptedAnswer::json("\"champselect\""), GameflowPhase::None, std::nullopt},
      {ScriptedAnswer::json("\"ChampSelect\" x"), GameflowPhase::None, std::nullopt},
      {ScriptedAnswer::json("\"InProgress\"", 500), GameflowPhase::None,
       "gameflow-phase: status=500 Internal Server Error"},
      {ScriptedAnswer::json("\"InProgress\"", 299), GameflowPhase::InProgress, std::nullopt},
  };
  for (const auto& c : cases) {
    client_.answer("GET", "/lol-gameflow/v1/gameflow-phase", c.answer);
    // The log is captured anew inside each turn, so a record from one case cannot show up in the
    // next case's comparison.
    test::CapturedLog log("debug");
    EXPECT_EQ(fetch_gameflow_phase(connector_), c.phase) << c.answer.body;
    EXPECT_EQ(log.messages(), c.record ? std::vector<std::string>{*c.record} : std::vector<std::string>{});
  }
}

// The error text is "LCU lobby: " or "LCU invite: ", then the code, the reason and the body, with
// the space kept even for an empty body. A status without a known reason, e.g. 599, shows
// "<unknown status code>". A 200 with "{}" and a 204 with no body both count as success.
TEST_F(ClientRequests, LobbyAndInvitationErrorTexts) {
  const std::uint64_t ids[] = {42};
  // The trailing byte is not valid UTF-8; the expected error shows it replaced by U+FFFD rather
  // than passed on raw.
  ScriptedAnswer not_utf8 = ScriptedAnswer::json("bad \xff", 400);
  struct Case {
    std::string path;
    ScriptedAnswer answer;
    std::function<std::expected<void, std::string>()> run;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"/lol-lobby/v2/lobby", ScriptedAnswer::json("{}", 200), [&] { return create_custom_lobby(connector_, "T", 1); },
       std::nullopt},
      {"/lol-lobby/v2/lobby", ScriptedAnswer::json("", 500), [&] { return create_custom_lobby(connector_, "T", 1); },
       "LCU lobby: 500 Internal Server Error "},
      {"/lol-lobby/v2/lobby", ScriptedAnswer::json(R"({"message":"no"})", 422),
       [&] { return create_custom_lobby(connector_, "T", 1); },
       R"(LCU lobby: 422 Unprocessable Entity {"message":"no"})"},
      {"/lol-lobby/v2/lobby", not_utf8, [&] { return create_custom_lobby(connector_, "T", 1); },
       "LCU lobby: 400 Bad Request bad \uFFFD"},
      {"/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json("", 204),
       [&] { return invite_to_lobby(connector_, ids); }, std::nullopt},
      {"/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json(R"({"errorCode":"RPC_ERROR"})", 404),
       [&] { return invite_to_lobby(connector_, ids); }, R"(LCU invite: 404 Not Found {"errorCode":"RPC_ERROR"})"},
      {"/lol-lobby/v2/lobby/invitations", ScriptedAnswer::json("x", 599),
       [&] { return invite_to_lobby(connector_, ids); }, "LCU invite: 599 <unknown status code> x"},
  };
  for (const auto& c : cases) {
    client_.answer("POST", c.path, c.answer);
    const auto result = c.run();
    if (c.error) {
      // ASSERT ends the test at an unexpected success, so error() is never read from a result that
      // holds a value.
      ASSERT_FALSE(result.has_value()) << c.path;
      EXPECT_EQ(result.error(), *c.error);
    } else {
      // gtest evaluates the streamed message only when the check fails, so error() is read only
      // when the result is an error.
      EXPECT_TRUE(result.has_value()) << c.path << ": " << result.error();
    }
  }
}

// The body builder is checked byte for byte for ("Test", 5), then round-tripped: quotes and a
// non-ASCII letter survive the JSON escaping, and a team size of 0 is passed on unchanged.
TEST_F(ClientRequests, LobbyBodyKeepsTheCallersValues) {
  EXPECT_EQ(custom_lobby_body("Test", 5), kLobbyBodyTest5);
  const json body = json::parse(custom_lobby_body("Cup \"final\" \u00e9", 0));
  EXPECT_EQ(body["customGameLobby"]["lobbyName"], "Cup \"final\" \u00e9");
  EXPECT_EQ(body["customGameLobby"]["configuration"]["teamSize"], 0);
}

// The answer must be one top-level JSON array, kept whole: non-object entries (3, null), unknown
// fields and the client's order all survive. An object wrapper, two arrays, an empty body or
// broken JSON fail with "parse friends: ", and a non-2xx status fails with the status text and the
// raw body.
TEST_F(ClientRequests, FriendsAreKeptWholeInTheClientsOrder) {
  struct Case {
    ScriptedAnswer answer;
    std::optional<json> friends;  // as an array
    std::string error_prefix;
  };
  const Case cases[] = {
      {ScriptedAnswer::json("[]"), json::array(), ""},
      {ScriptedAnswer::json(R"([{"id":"b","name":"B","x":[1]},3,null,{"id":"a"}])"),
       json::parse(R"([{"id":"b","name":"B","x":[1]},3,null,{"id":"a"}])"), ""},
      {ScriptedAnswer::json(R"({"friends":[]})"), std::nullopt, "parse friends: "},
      {ScriptedAnswer::json("[] []"), std::nullopt, "parse friends: "},
      {ScriptedAnswer::json(""), std::nullopt, "parse friends: "},
      {ScriptedAnswer::json("[{]"), std::nullopt, "parse friends: "},
      {ScriptedAnswer::json(R"({"m":1})", 503), std::nullopt, R"(LCU friends: 503 Service Unavailable {"m":1})"},
  };
  for (const auto& c : cases) {
    client_.answer("GET", "/lol-chat/v1/friends", c.answer);
    const auto result = get_friends(connector_);
    if (c.friends) {
      ASSERT_TRUE(result.has_value()) << c.answer.body << ": " << result.error();
      // The result is turned back into JSON so the whole array is compared at once, entries and
      // order together.
      EXPECT_EQ(json(*result), *c.friends);
    } else {
      ASSERT_FALSE(result.has_value()) << c.answer.body;
      EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    }
  }
}

// A 404 gives no block and one debug record. A body with only gameId gives no block and no record,
// since the count stays at one after the full block. The full block yields game_id 7, and a 500
// gives a second record at Warn.
TEST_F(ClientRequests, EndOfGameBlock) {
  test::CapturedLog log("debug");
  client_.answer("GET", "/lol-end-of-game/v1/eog-stats-block", ScriptedAnswer::json("{}", 404));
  EXPECT_FALSE(get_eog_stats_block(connector_).has_value());
  client_.answer("GET", "/lol-end-of-game/v1/eog-stats-block", ScriptedAnswer::json("{\"gameId\": 1}"));
  EXPECT_FALSE(get_eog_stats_block(connector_).has_value());
  client_.answer("GET", "/lol-end-of-game/v1/eog-stats-block",
                 ScriptedAnswer::json(R"({"gameId":7,"gameMode":"CLASSIC","gameLength":1834,"teams":[]})"));
  const auto block = get_eog_stats_block(connector_);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->game_id, 7u);
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].message, "eog-stats-block: status=404 Not Found");
  // Not ready yet is what the step expects; a server error is not.
  EXPECT_EQ(log.records()[0].level, log::Level::Debug);
  client_.answer("GET", "/lol-end-of-game/v1/eog-stats-block", ScriptedAnswer::json("{}", 500));
  EXPECT_FALSE(get_eog_stats_block(connector_).has_value());
  ASSERT_EQ(log.records().size(), 2u);
  EXPECT_EQ(log.records()[1].level, log::Level::Warn);
}

// The fixture's credentials are set, so the dereference holds; the fake rejects the changed
// password with 401, and that rejection is reported with the status text like any other refusal.
TEST_F(ClientRequests, AWrongPasswordIsTheClientsRefusal) {
  connector_.credentials->password = Secret("wrong");
  const auto friends = get_friends(connector_);
  ASSERT_FALSE(friends.has_value());
  EXPECT_TRUE(friends.error().starts_with("LCU friends: 401 Unauthorized ")) << friends.error();
}

// Every path is scripted to hang. One connector reaches the silent fake, and the other a port
// where nobody listens. Both must return empty results, with the writers reporting "LCU request: "
// errors. Neither the password nor its encoded form may appear in any returned error or log
// message.
TEST_F(ClientRequests, AnUnreachableOrHungClientFailsWithinTheBoundsAndNeverShowsThePassword) {
  const std::uint64_t ids[] = {1};
  ScriptedAnswer hang;
  hang.hang = true;
  for (const auto* path : {"/lol-summoner/v1/current-summoner", "/lol-gameflow/v1/gameflow-phase",
                           "/lol-gameflow/v1/session", "/lol-end-of-game/v1/eog-stats-block", "/lol-chat/v1/friends"}) {
    client_.answer("GET", path, hang);
  }
  client_.answer("POST", "/lol-lobby/v2/lobby", hang);
  client_.answer("POST", "/lol-lobby/v2/lobby/invitations", hang);

  // Both connectors get the same explicit limits, and the test itself bounds nothing, so it only
  // finishes if the connector's own limits do.
  LcuConnector hung = make_connector({1000ms, 100ms, 1 << 20});
  hung.credentials = client_.credentials();
  LcuConnector closed = make_connector({1000ms, 100ms, 1 << 20});
  // Nobody listens there: the request itself fails.
  closed.credentials = LcuCredentials{Secret(client_.password()), 1, 1};

  for (LcuConnector* c : {&hung, &closed}) {
    test::CapturedLog log("trace");
    EXPECT_EQ(get_current_summoner(*c), std::nullopt);
    EXPECT_EQ(get_session_players(*c), std::nullopt);
    EXPECT_FALSE(get_eog_stats_block(*c).has_value());
    EXPECT_EQ(fetch_gameflow_phase(*c), GameflowPhase::None);
    std::vector<std::string> errors = {get_friends(*c).error(), create_custom_lobby(*c, "T", 5).error(),
                                       invite_to_lobby(*c, ids).error()};
    for (const auto& e : errors) EXPECT_TRUE(e.starts_with("LCU request: ")) << e;
    // The log messages are added to the errors so that the password search below covers both.
    for (const auto& m : log.messages()) errors.push_back(m);
    // Even at trace level, the phase fetch is the only one of the seven calls that leaves a
    // record.
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("gameflow-phase error: ")) << log.messages()[0];
    for (const auto& text : errors) {
      EXPECT_EQ(text.find(client_.password()), std::string::npos) << text;
      // substr(6) drops the "Basic " prefix, leaving the encoded credentials, which must not leak
      // either.
      EXPECT_EQ(text.find(test::expected_basic_authorization(client_.password()).substr(6)), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace fairwind

namespace fairwind {
namespace {

using test::ForeignAddress;
using test::ForeignListener;
using test::ScriptedHttpsServer;

// Credentials are set directly with pid 1 and the given port, so no lockfile or process is needed;
// the connection check defaults to accepted_by_our_user and can be swapped to observe or force it.
LcuConnector connector_to(std::uint16_t port, std::string live_base_url, std::string password,
                          ConnectionCheck accepted_by_us = accepted_by_our_user) {
  auto connector = new_connector({.processes = system_process_list(),
                                  .fixed_lockfile_paths = {},
                                  .live_base_url = std::move(live_base_url),
                                  .accepted_by_us = std::move(accepted_by_us)});
  connector.credentials = LcuCredentials{Secret(std::move(password)), 1, port};
  return connector;
}

// Listeners of another user on the same ports of 127.0.0.2 and of IPv6 alone
// never get the program's connections to 127.0.0.1: the player's client and
// game are reached as if they were not there.
TEST(ForeignListener, ListenersThatNeverGetOurConnectionChangeNothing) {
  // Binding a listener under another user's id needs root, so the test is skipped elsewhere rather
  // than failed.
  if (!ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  test::FakeLeagueClient client;
  client.answer("GET", "/lol-summoner/v1/current-summoner",
                ScriptedAnswer::json(R"({"gameName":"Player","tagLine":"EUW"})"));
  client.answer("POST", "/lol-lobby/v2/lobby", ScriptedAnswer::json("{}"));
  test::FakeLiveData live;
  live.set_all_game_data(test::sample_all_game_data());
  const std::uint16_t live_port = live.server().port();
  // Each foreign listener takes the same port as the fake client or the live data server, on
  // another loopback address or on IPv6 alone; the ASSERT below confirms each one really bound.
  const ForeignListener client_v4(client.port(), test::kThrowAwayUid, ForeignAddress::OtherLoopback);
  const ForeignListener client_v6(client.port(), test::kThrowAwayUid, ForeignAddress::Ipv6AnyOnly);
  const ForeignListener live_v4(live_port, test::kThrowAwayUid, ForeignAddress::OtherLoopback);
  const ForeignListener live_v6(live_port, test::kThrowAwayUid, ForeignAddress::Ipv6AnyOnly);
  for (const auto* listener : {&client_v4, &client_v6, &live_v4, &live_v6}) ASSERT_TRUE(listener->port().has_value());

  const auto connector = connector_to(client.port(), live.base_url(), client.password());
  EXPECT_EQ(fetch_summoner_name(connector), "Player#EUW");
  EXPECT_TRUE(create_custom_lobby(connector, "Test", 5).has_value());
  EXPECT_TRUE(get_live_game_data(connector).has_value());
  // Exactly two requests at the client and one at the live server show that none was taken by a
  // foreign listener.
  EXPECT_EQ(client.requests().size(), 2u);
  EXPECT_EQ(live.requests().size(), 1u);
}

// A server of another user that really accepts the program's connection, on
// the lockfile's port or the live data's, learns nothing: the connection
// carries no request, so no password either.
TEST(ForeignListener, AServerOfAnotherUserGetsNoPasswordAndNoLiveDataRequest) {
  if (!ForeignListener::possible()) GTEST_SKIP() << "only root can listen as another user";
  ScriptedHttpsServer foreign(std::nullopt, test::shared_test_certificate(), 0, std::chrono::seconds(0),
                              test::kThrowAwayUid);
  foreign.answer("GET", "/liveclientdata/allgamedata", ScriptedAnswer::json(test::sample_all_game_data().dump()));
  const auto connector = connector_to(foreign.port(), foreign.base_url(), "player-password");

  test::CapturedLog log("debug");
  // The foreign server accepts the connection but records no request, so the refusal comes from
  // the check on the accepted connection, not from an HTTP answer.
  EXPECT_FALSE(get_current_summoner(connector).has_value());
  EXPECT_EQ(create_custom_lobby(connector, "Test", 5).error(),
            "LCU request: refused: the server that took the connection is not trusted");
  EXPECT_FALSE(get_live_game_data(connector).has_value());
  EXPECT_TRUE(foreign.requests().empty());
  const auto messages = log.messages();
  // Three records come from the three calls; the second is not compared, while the first names the
  // port and the last tells the live data refusal.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], fmt::format("the League client's port {} was answered by a program of another user: "
                                     "nothing is sent to it",
                                     foreign.port()));
  EXPECT_EQ(messages[2], "live game data error: refused: the server that took the connection is not trusted");
}

// A kept connection keeps the socket that accepted it: its owner is looked
// up once, however many requests it carries.
TEST(ConnectionOwner, OneCheckPerKeptConnection) {
  ScriptedHttpsServer client("password", test::shared_test_certificate(), 0, std::chrono::seconds(2));
  client.answer("GET", "/lol-gameflow/v1/gameflow-phase", ScriptedAnswer::json(R"("InProgress")"));
  ScriptedHttpsServer live(std::nullopt, test::shared_test_certificate(), 0, std::chrono::seconds(2));
  live.answer("GET", "/liveclientdata/allgamedata", ScriptedAnswer::json(test::sample_all_game_data().dump()));
  std::vector<TcpConnection> checked;
  {
    // The wrapped check records each connection it is asked about, then gives the normal answer,
    // so the test can count the checks without changing the outcome.
    const auto connector = connector_to(client.port(), live.base_url(), "password", [&](const TcpConnection& c) {
      checked.push_back(c);
      return accepted_by_our_user(c);
    });
    for (int turn = 0; turn < 10; ++turn) {
      EXPECT_EQ(fetch_gameflow_phase(connector), GameflowPhase::InProgress);
      EXPECT_TRUE(get_live_game_data(connector).has_value());
    }
  }
  // Ten requests at each server over one connection each show that the connection is kept between
  // calls.
  EXPECT_EQ(client.requests().size(), 10u);
  EXPECT_EQ(live.requests().size(), 10u);
  EXPECT_EQ(client.connections(), 1u);
  EXPECT_EQ(live.connections(), 1u);
  // Two checks for twenty requests, one per kept connection; the client's comes first because the
  // phase is fetched before the live data in each turn.
  ASSERT_EQ(checked.size(), 2u);
  EXPECT_EQ(checked[0].server_port, client.port());
  EXPECT_EQ(checked[1].server_port, live.port());
}

}  // namespace
}  // namespace fairwind
