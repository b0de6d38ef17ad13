// Manual submission of the pending result: what is sent, what is answered and
// what the shared state keeps, also when the watcher changes it meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/command_harness.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::BackendReply;
using test::finished_game;

// The result endpoint the fake serves for this fixture; it contains the matchId "m-1" that
// request() sends, and the tests expect every submission to reach exactly this path.
constexpr const char* kPath = "/api/brackets/matches/m-1/lcu-result";

// Each test gets a fresh fake back end and command harness. The helpers below read the harness's
// shared AppState through its read accessor and return copies, so assertions compare snapshots
// taken after the command has returned.
class SubmitMatchResult : public ::testing::Test {
 protected:
  // Builds the single "req" argument. The suffix is appended to the back-end URL: the
  // accepted-result test passes "///" and still expects the request at kPath, so extra trailing
  // slashes must not reach the path. An empty tournamentId is accepted; only a missing one is
  // rejected.
  json request(std::string suffix = "") const {
    return {{"req",
             {{"tournamentId", ""},
              {"matchId", "m-1"},
              {"authToken", "tok-secret"},
              {"backendUrl", backend.base_url() + suffix}}}};
  }
  // Copies the pending result out of the state; std::nullopt means nothing is waiting to be
  // submitted.
  std::optional<MatchResult> pending() const {
    return h.state->read([](const AppState& s) { return s.match_data; });
  }
  // Copies the ids of games already recorded as submitted, in the order they were added.
  std::vector<std::string> submitted() const {
    return h.state->read([](const AppState& s) { return s.submitted_game_ids; });
  }

  test::FakeBackend backend;
  // Mutable so the const helpers above can use the harness.
  mutable test::CommandHarness h;
};

// With no pending result the command answers a rejection and the fake records no request, so the
// check comes before any network call.
TEST_F(SubmitMatchResult, WithoutPendingDataNothingIsSent) {
  EXPECT_EQ(h.text("submit_match_result", request()), "rejected: No match data available");
  EXPECT_TRUE(backend.requests().empty());
}

// Success path: the 200 body is ignored and the answer is fixed JSON. The pending game is cleared
// and its id "7" is recorded, so a second call finds nothing to send and the fake still holds a
// single request.
TEST_F(SubmitMatchResult, AnAcceptedResultIsRecordedOnceAndNoLongerPending) {
  backend.reply(kPath, {200, "ignored"});
  h.state->write([](AppState& s) { s.match_data = finished_game(7); });
  test::CapturedLog log;
  EXPECT_EQ(h.text("submit_match_result", request("///")), R"({"success":true,"message":"Result submitted"})");
  EXPECT_EQ(pending(), std::nullopt);
  EXPECT_EQ(submitted(), std::vector<std::string>{"7"});
  EXPECT_EQ(h.text("submit_match_result", request()), "rejected: No match data available");

  const auto sent = backend.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, kPath);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-secret");
  // No summoner name is set in the state, so the body carries summonerName as JSON null; compare
  // the refused-result test, where it is set and sent.
  EXPECT_EQ(json::parse(sent[0].body)["summonerName"], nullptr);
  // A manual submission emits no shell events to the page.
  EXPECT_TRUE(h.shell.events().empty());
  // Every captured log line is searched for the token, so the bearer token must never be logged.
  for (const auto& message : log.messages()) EXPECT_EQ(message.find("tok-secret"), std::string::npos) << message;
}

// Sound form: a pending copy of a game the back end took (the outbox sent it
// before the watcher kept it pending) is settled, not offered for ever.
TEST_F(SubmitMatchResult, AnAlreadyRecordedGameIsNotSentAgainAndNoLongerPending) {
  h.state->write([](AppState& s) {
    s.match_data = finished_game(7);
    s.older_pending = {finished_game(6)};
    s.submitted_game_ids = {"7"};
  });
  // Game 7 is already in submitted_game_ids, so nothing is posted and the answer says it was
  // already submitted.
  EXPECT_EQ(h.text("submit_match_result", request()), R"({"success":true,"message":"Already submitted"})");
  EXPECT_TRUE(backend.requests().empty());
  // The older pending game 6 moves up into match_data once 7 is settled.
  EXPECT_EQ(pending(), finished_game(6));
  // hasMatchData stays true because game 6 is now pending; connected is false because no client is
  // running in this harness.
  EXPECT_EQ(h.text("get_lcu_status"), R"({"connected":false,"phase":"None","summonerName":null,"hasMatchData":true})");
}

TEST_F(SubmitMatchResult, ARefusedResultStaysPendingForTheNextTry) {
  // A 400 with a text/plain body: the rejection joins the status code, its reason phrase and the
  // body text.
  backend.reply(kPath, {400, "bad score", "text/plain"});
  h.state->write([](AppState& s) {
    s.match_data = finished_game(7);
    s.summoner_name = "Me#EUW";
  });
  // Two tries show that a refusal changes nothing: the game stays pending, nothing is recorded,
  // and each try posts again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(h.text("submit_match_result", request()), "rejected: Backend error 400 Bad Request: bad score");
    EXPECT_EQ(pending(), finished_game(7));
    EXPECT_TRUE(submitted().empty());
  }
  ASSERT_EQ(backend.requests().size(), 2u);
  // With summoner_name set, the second body carries it as summonerName.
  EXPECT_EQ(json::parse(backend.requests()[1].body)["summonerName"], "Me#EUW");
}

// A missing field or a wrongly typed field is rejected with the argument and field named, before
// any request is made and without touching the pending game.
TEST_F(SubmitMatchResult, ArgumentsAreCheckedBeforeTheStateIsRead) {
  h.state->write([](AppState& s) { s.match_data = finished_game(7); });
  json no_tournament = request();
  no_tournament["req"].erase("tournamentId");
  json token_number = request();
  token_number["req"]["authToken"] = 5;
  EXPECT_EQ(h.text("submit_match_result", no_tournament),
            "rejected: command submit_match_result: argument \"req\" is invalid: field \"tournamentId\" is missing");
  EXPECT_EQ(h.text("submit_match_result", token_number),
            "rejected: command submit_match_result: argument \"req\" is invalid: field \"authToken\": expected a text");
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(pending(), finished_game(7));
}

// The watcher may store a newer game, or record this one itself, while the
// request is on its way; neither is lost or doubled.
TEST_F(SubmitMatchResult, WhatTheWatcherStoredMeanwhileIsKept) {
  // An empty 200 body still counts as accepted.
  backend.reply(kPath, {200, ""});
  h.state->write([](AppState& s) { s.match_data = finished_game(7); });
  // Runs while the request is in flight: the watcher stores game 8 and records game 7 itself.
  backend.on_request([state = h.state](const test::BackendRequest&) {
    state->write([](AppState& s) {
      s.match_data = finished_game(8);
      s.submitted_game_ids.push_back("7");
    });
  });
  // The command must not clear the newer game 8 when it finishes, and must not append "7" a second
  // time.
  EXPECT_EQ(h.text("submit_match_result", request()), R"({"success":true,"message":"Result submitted"})");
  EXPECT_EQ(pending(), finished_game(8));
  EXPECT_EQ(submitted(), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace fairwind
