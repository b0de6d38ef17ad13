// The current summoner and the friends list, asked of a fake League client
// that each call finds again through its lockfile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "commands/lcu_commands.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::ScriptedAnswer;
using ::testing::StartsWith;

// The exact text a friends call answers with when no client was found.
constexpr const char* kStartClient = "rejected: Запустите клиент League of Legends";

// Each member is read on its own and falls back to a default when missing or of the wrong type:
// empty names and tag, "offline" availability, no id. A text tagLine wins; otherwise a text
// gameTag is used. An empty availability text is kept. The id must be an integer from 0 to
// 18446744073709551615, so 7.0, 2.5, -1, "7" and one past the maximum all give no id. A value that
// is not an object gives a default LcuFriend.
TEST(FriendFromValue, TakesEachMemberWithItsDefault) {
  const struct {
    const char* name;
    const char* value;
    LcuFriend expected;
  } cases[] = {
      {"every member",
       R"({"gameName":"Ann","tagLine":"EUW","availability":"chat","summonerId":123})",
       {"Ann", "EUW", "chat", 123}},
      // The running client's shape: the tag line is "gameTag", with members
      // of its own beside it.
      {"the client's gameTag",
       R"({"availability":"away","gameName":"Bob","gameTag":"NA1","icon":12,"id":"x@pvp.net","name":"Bob",)"
       R"("pid":"x@pvp.net","puuid":"p-1","summonerId":2743558,"time":0})",
       {"Bob", "NA1", "away", 2743558}},
      {"tagLine before gameTag", R"({"gameName":"C","tagLine":"T1","gameTag":"T2"})", {"C", "T1", "offline", {}}},
      {"tagLine null, gameTag given", R"({"gameName":"C","tagLine":null,"gameTag":"T2"})", {"C", "T2", "offline", {}}},
      {"tagLine a number, no gameTag", R"({"gameName":"C","tagLine":5})", {"C", "", "offline", {}}},
      {"gameTag not a text", R"({"gameName":"C","gameTag":["x"]})", {"C", "", "offline", {}}},
      {"empty availability stays", R"({"gameName":"C","availability":""})", {"C", "", "", {}}},
      {"availability not a text", R"({"gameName":"C","availability":1})", {"C", "", "offline", {}}},
      {"largest id",
       R"({"gameName":"C","summonerId":18446744073709551615})",
       {"C", "", "offline", 18446744073709551615u}},
      {"id too large", R"({"gameName":"C","summonerId":18446744073709551616})", {"C", "", "offline", {}}},
      {"negative id", R"({"gameName":"C","summonerId":-1})", {"C", "", "offline", {}}},
      {"fractional id", R"({"gameName":"C","summonerId":2.5})", {"C", "", "offline", {}}},
      {"whole float id", R"({"gameName":"C","summonerId":7.0})", {"C", "", "offline", {}}},
      {"id a text", R"({"gameName":"C","summonerId":"7"})", {"C", "", "offline", {}}},
      {"no game name", R"({"tagLine":"EUW"})", {"", "EUW", "offline", {}}},
      {"not an object", R"(["Ann","EUW"])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(friend_from_value(json::parse(c.value)), c.expected) << c.name;
}

class ClientQueries : public ::testing::Test {
 protected:
  test::FakeLeagueClient client;
  test::CommandHarness h;
};

// No request reaches the fake client when it has not been found.
TEST_F(ClientQueries, WithoutAClientTheSummonerIsNullAndFriendsAreRefused) {
  EXPECT_EQ(h.text("get_lcu_current_summoner"), "null");
  EXPECT_EQ(h.text("lcu_get_friends"), kStartClient);
  EXPECT_TRUE(client.requests().empty());
}

// Only the two names are kept, in snake case. An empty gameName falls back to displayName with the
// tag line cleared. An empty result, an error status or a body that is not JSON all answer null.
TEST_F(ClientQueries, CurrentSummonerInSnakeCase) {
  h.find_client(client);
  const struct {
    ScriptedAnswer answer;
    const char* expected;
  } cases[] = {
      {ScriptedAnswer::json(R"({"gameName":"Me","tagLine":"EUW","displayName":"Old"})"),
       R"({"game_name":"Me","tag_line":"EUW"})"},
      {ScriptedAnswer::json(R"({"gameName":"Me","tagLine":""})"), R"({"game_name":"Me","tag_line":""})"},
      {ScriptedAnswer::json(R"({"gameName":"","displayName":"Someone","tagLine":"EUW"})"),
       R"({"game_name":"Someone","tag_line":""})"},
      {ScriptedAnswer::json(R"({"gameName":"","displayName":""})"), "null"},
      {ScriptedAnswer::json("{}", 500), "null"},
      {ScriptedAnswer::json("not json"), "null"},
  };
  for (const auto& c : cases) {
    client.answer("GET", "/lol-summoner/v1/current-summoner", c.answer);
    EXPECT_EQ(h.text("get_lcu_current_summoner"), c.expected);
  }
}

// Entries without a gameName, or that are not objects, are dropped. The rest keep their order
// under camelCase keys, with gameTag read as tagLine, and a negative summonerId becomes null.
TEST_F(ClientQueries, FriendsKeepTheClientsOrderAndDropNamelessOnes) {
  h.find_client(client);
  client.answer("GET", "/lol-chat/v1/friends",
                ScriptedAnswer::json(R"([{"gameName":"Bob","gameTag":"NA1","availability":"offline","summonerId":9},)"
                                     R"({"gameName":"","tagLine":"X"},{"tagLine":"Y"},3,)"
                                     R"({"gameName":"Ann","tagLine":"EUW","availability":"chat","summonerId":-4}])"));
  test::CapturedLog log("info");
  EXPECT_EQ(h.text("lcu_get_friends"),
            R"([{"gameName":"Bob","tagLine":"NA1","availability":"offline","summonerId":9},)"
            R"({"gameName":"Ann","tagLine":"EUW","availability":"chat","summonerId":null}])");
  EXPECT_EQ(h.text("lcu_get_friends"), h.text("lcu_get_friends"));
  // Each call makes its own connector, which finds the client again.
  std::size_t connected = 0;
  // Three calls give three connections, because each call finds the client anew. The log must
  // never hold the client's password.
  for (const auto& message : log.messages()) connected += message.starts_with("LCU connected: port=") ? 1 : 0;
  EXPECT_EQ(connected, 3u);
  for (const auto& message : log.messages()) EXPECT_EQ(message.find(client.password()), std::string::npos);

  client.answer("GET", "/lol-chat/v1/friends", ScriptedAnswer::json(R"([{"tagLine":"Y"}])"));
  // When every entry is dropped, the answer is an empty list rather than a rejection.
  EXPECT_EQ(h.text("lcu_get_friends"), "[]");
}

// A failing status rejects with the status line and body. A body that parses but is not a list
// rejects with a parse error.
TEST_F(ClientQueries, FriendsFailuresRejectWithTheRequestsText) {
  h.find_client(client);
  client.answer("GET", "/lol-chat/v1/friends", ScriptedAnswer::json("oops", 500));
  EXPECT_EQ(h.text("lcu_get_friends"), "rejected: LCU friends: 500 Internal Server Error oops");
  client.answer("GET", "/lol-chat/v1/friends", ScriptedAnswer::json(R"({"gameName":"Ann"})"));
  EXPECT_THAT(h.text("lcu_get_friends"), StartsWith("rejected: parse friends: "));
}

// A client that takes the request and never answers does not keep the
// command's worker.
TEST_F(ClientQueries, AHungClientEndsInARejection) {
  // Small limits make the hung requests end within the test.
  h.env.connector.limits = {std::chrono::seconds(2), std::chrono::milliseconds(300), std::size_t{1} << 20};
  h.find_client(client);
  ScriptedAnswer hang;
  hang.hang = true;
  client.answer("GET", "/lol-chat/v1/friends", hang);
  client.answer("GET", "/lol-summoner/v1/current-summoner", hang);
  // The friends command rejects with the request's failure, while the summoner command answers
  // null, as for any other failure.
  EXPECT_THAT(h.text("lcu_get_friends"), StartsWith("rejected: LCU request: "));
  EXPECT_EQ(h.text("get_lcu_current_summoner"), "null");
}

}  // namespace
}  // namespace fairwind
