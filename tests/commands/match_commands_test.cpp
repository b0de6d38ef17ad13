// The bracket and one-versus-one match commands, the series score and the
// pending match data.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "commands/command_harness.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// A finished game with the given id and result; the series score counts these win flags.
MatchResult game(std::uint64_t id, bool win) { return test::finished_game(id, win); }

// Preset matches that differ from request() in every field, so a stored match shows which request
// it came from.
const ActiveMatch kBracket{"m-1", "t-1", Secret("old-token"), "https://b.example", 3};
const ActiveMatch kDuel{"d-1", "t-2", Secret("duel-token"), "https://b.example", 1};

// Fills every field the match commands touch with non-default values, so each case shows which
// ones its command reset.
void busy_state(AppState& s) {
  s.active_match = kBracket;
  s.active_1v1_match = kDuel;
  s.series_results = {game(1, true), game(2, false), game(3, true)};
  s.win_condition_marks = {11, 12};
  s.live_creep_score = 57;
  s.live_kills = 2;
}

// A discarded value means "leave bestOf out", since null is itself a case to test. teamName is an
// extra member the commands ignore.
json request(json best_of = json::value_t::discarded) {
  json req = {{"matchId", "m-9"},
              {"tournamentId", "t-9"},
              {"authToken", "secret-token"},
              {"backendUrl", "https://fairwind-cup.gg/"},
              {"teamName", "ignored"}};
  if (!best_of.is_discarded()) req["bestOf"] = best_of;
  return req;
}

// The state expected after a command: both matches whole, the series and marks as sizes.
struct After {
  std::optional<ActiveMatch> bracket;
  std::optional<ActiveMatch> duel;
  std::size_t series;
  std::size_t marks;
  std::uint32_t creep_score;
  std::uint32_t kills;
};

// Setting a bracket match stores bestOf 1 when it is absent or null, keeps 0 as 0, and empties the
// series only. Setting a one-versus-one match also zeroes marks, creep score and kills, and
// clearing it keeps the series. Every rejection changes and logs nothing.
TEST(MatchCommands, EachCommandChangesItsOwnFields) {
  const auto stored = [](std::uint32_t best_of) {
    return ActiveMatch{"m-9", "t-9", Secret("secret-token"), "https://fairwind-cup.gg/", best_of};
  };
  const char* kBadBestOf =
      "rejected: command set_active_match: argument \"req\" is invalid: field \"bestOf\": "
      "expected a whole number from 0 to 4294967295";
  struct Case {
    const char* name;
    const char* command;
    json payload;
    const char* answer;
    After after;
    std::vector<std::string> log;
  };
  // busy_state as an After, expected after every rejection.
  const After untouched{kBracket, kDuel, 3, 2, 57, 2};
  const Case cases[] = {
      {"bracket, bestOf absent",
       "set_active_match",
       {{"req", request()}},
       "null",
       {stored(1), kDuel, 0, 2, 57, 2},
       {"active tournament match set: match=m-9 tournament=t-9"}},
      {"bracket, bestOf null",
       "set_active_match",
       {{"req", request(nullptr)}},
       "null",
       {stored(1), kDuel, 0, 2, 57, 2},
       {"active tournament match set: match=m-9 tournament=t-9"}},
      {"bracket, bestOf 0 stays 0",
       "set_active_match",
       {{"req", request(0)}},
       "null",
       {stored(0), kDuel, 0, 2, 57, 2},
       {"active tournament match set: match=m-9 tournament=t-9"}},
      {"bracket, bestOf 3",
       "set_active_match",
       {{"req", request(3)}},
       "null",
       {stored(3), kDuel, 0, 2, 57, 2},
       {"active tournament match set: match=m-9 tournament=t-9"}},
      {"bracket, bestOf -1", "set_active_match", {{"req", request(-1)}}, kBadBestOf, untouched, {}},
      {"bracket, bestOf 2.5", "set_active_match", {{"req", request(2.5)}}, kBadBestOf, untouched, {}},
      {"bracket, bestOf \"3\"", "set_active_match", {{"req", request("3")}}, kBadBestOf, untouched, {}},
      {"bracket, no tournamentId",
       "set_active_match",
       {{"req", {{"matchId", "m"}, {"authToken", "a"}, {"backendUrl", "u"}}}},
       "rejected: command set_active_match: argument \"req\" is invalid: field \"tournamentId\" is missing",
       untouched,
       {}},
      {"bracket, req a text",
       "set_active_match",
       {{"req", "m-9"}},
       "rejected: command set_active_match: argument \"req\" is invalid: expected an object",
       untouched,
       {}},
      {"bracket cleared",
       "clear_active_match",
       json::object(),
       "null",
       {std::nullopt, kDuel, 0, 2, 57, 2},
       {"active tournament match cleared"}},
      {"duel set",
       "set_active_1v1_match",
       {{"req", request(5)}},
       "null",
       {kBracket, stored(5), 0, 0, 0, 0},
       {"active 1v1 match set: match=m-9 tournament=t-9"}},
      {"duel, bad bestOf",
       "set_active_1v1_match",
       {{"req", request(-1)}},
       "rejected: command set_active_1v1_match: argument \"req\" is invalid: field \"bestOf\": expected a whole "
       "number from 0 to 4294967295",
       untouched,
       {}},
      {"duel cleared keeps the series",
       "clear_active_1v1_match",
       json::object(),
       "null",
       {kBracket, std::nullopt, 3, 0, 0, 0},
       {"active 1v1 match cleared"}},
  };
  // A fresh harness and busy state per case, so each case sees only its own command's changes.
  for (const auto& c : cases) {
    test::CommandHarness h;
    h.state->write(busy_state);
    test::CapturedLog log;
    EXPECT_EQ(h.text(c.command, c.payload), c.answer) << c.name;
    h.state->read([&](const AppState& s) {
      EXPECT_EQ(s.active_match, c.after.bracket) << c.name;
      EXPECT_EQ(s.active_1v1_match, c.after.duel) << c.name;
      EXPECT_EQ(s.series_results.size(), c.after.series) << c.name;
      EXPECT_EQ(s.win_condition_marks.size(), c.after.marks) << c.name;
      EXPECT_EQ(s.live_creep_score, c.after.creep_score) << c.name;
      EXPECT_EQ(s.live_kills, c.after.kills) << c.name;
    });
    // Accepted commands log exactly one line; rejected ones log none.
    EXPECT_EQ(log.messages(), c.log) << c.name;
    for (const auto& record : log.records()) {
      // Every record is checked, not just the messages, so a line at another level or target fails
      // too.
      EXPECT_EQ(record.level, log::Level::Info) << c.name;
      EXPECT_EQ(record.target, "fairwind_desktop::commands::match_commands") << c.name;
    }
  }
}

// An id of "." or ".." would make every address of its match name another
// path (percent escapes included, which address parsers read as the dots),
// and an id of megabytes is kept with its match until every write of the
// kept state fails: refused by every command that takes a match, scrim or
// one-versus-one id, so no result of it waits for a week and no token goes
// to another address.
TEST(MatchCommands, IdsThatCannotNameAMatchAreRefusedByEveryCommand) {
  // Ids that still name "." or ".." after one or two rounds of percent unescaping are refused,
  // with %25 being an escaped percent sign. Longer runs of dots, dots inside an id and an escaped
  // slash are accepted. 256 bytes pass and 257 do not.
  const std::string dots = "an id of \".\" or \"..\" names no match or scrim";
  const std::string too_long = "an id is at most 256 bytes long";
  const struct {
    std::string id;
    std::optional<std::string> refused;
  } cases[] = {
      {".", dots},
      {"..", dots},
      {"%2E%2E", dots},
      {"%2e.", dots},
      {"%2E", dots},
      {"%252E%252E", dots},
      {"...", std::nullopt},
      {"a..b", std::nullopt},
      {"%2E%2E%2E", std::nullopt},
      {"..%2F", std::nullopt},
      {std::string(256, 'm'), std::nullopt},
      {std::string(257, 'm'), too_long},
      {std::string(std::size_t{5} << 20, 'm'), too_long},
  };
  const struct {
    std::string command;
    std::string field;
  } commands[] = {
      {"set_active_match", "matchId"}, {"set_active_1v1_match", "matchId"}, {"submit_match_result", "matchId"},
      {"set_active_scrim", "scrimId"}, {"create_scrim_lobby", "scrimId"},
  };
  // One back end serves all cases, so the final count covers every accepted call.
  test::FakeBackend backend;
  for (const auto& c : cases) {
    for (const auto& [command, field] : commands) {
      SCOPED_TRACE(command + " " + c.id.substr(0, 20) + " (" + std::to_string(c.id.size()) + " bytes)");
      test::CommandHarness h;
      // Pending match data gives submit_match_result a result to send; a refused call must leave
      // it pending.
      h.state->write([](AppState& s) { s.match_data = game(7, true); });
      // Scrim commands get only a token before id and address are added; match commands get the
      // full request.
      json req = field == "scrimId" ? json{{"authToken", "t"}} : request();
      req[field] = c.id;
      req["backendUrl"] = backend.base_url();
      const std::string answer = h.text(command, {{"req", req}});
      // An accepted id may still fail later, for example without a client, so only argument
      // rejections are ruled out.
      if (!c.refused) {
        EXPECT_FALSE(answer.starts_with("rejected: command")) << answer.substr(0, 200);
        continue;
      }
      EXPECT_EQ(answer, "rejected: command " + command + ": argument \"req\" is invalid: field \"" + field +
                            "\" is refused: " + *c.refused);
      // A refused id stores no match, scrim or token anywhere in the state.
      h.state->read([](const AppState& s) {
        EXPECT_FALSE(s.active_match);
        EXPECT_FALSE(s.active_1v1_match);
        EXPECT_FALSE(s.active_scrim);
        EXPECT_TRUE(s.backend_tokens.empty());
        EXPECT_TRUE(s.match_data);
      });
    }
  }
  // Only the ids that were taken reached the back end, once for the scrim's
  // players and once with the result.
  const auto taken = std::ranges::count_if(cases, [](const auto& c) { return !c.refused; });
  // Five ids are accepted, and each reaches the back end twice among the five commands, which
  // gives 10 requests.
  EXPECT_EQ(backend.requests().size(), static_cast<std::size_t>(2 * taken));
}

// The tournament's id is kept with the match too.
TEST(MatchCommands, ATournamentIdOfMegabytesIsRefused) {
  // The same 256-byte limit holds for tournamentId: 5 MiB is refused and exactly 256 bytes is
  // accepted.
  for (const std::string command : {"set_active_match", "set_active_1v1_match"}) {
    test::CommandHarness h;
    json req = request();
    req["tournamentId"] = std::string(std::size_t{5} << 20, 't');
    EXPECT_EQ(h.text(command, {{"req", req}}), "rejected: command " + command +
                                                   ": argument \"req\" is invalid: field \"tournamentId\" is "
                                                   "refused: an id is at most 256 bytes long");
    req["tournamentId"] = std::string(256, 't');
    EXPECT_EQ(h.text(command, {{"req", req}}), "null");
  }
}

// Clearing with no match stored still empties the series and logs the same line as a real clear.
TEST(MatchCommands, ClearingWithoutAMatchStillEmptiesTheSeriesAndLogs) {
  test::CommandHarness h;
  h.state->write([](AppState& s) { s.series_results = {game(1, true)}; });
  test::CapturedLog log;
  EXPECT_EQ(h.text("clear_active_match"), "null");
  EXPECT_TRUE(h.state->read([](const AppState& s) { return s.series_results.empty(); }));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"active tournament match cleared"});
}

// A line break in an id is written as \x0a, so it cannot start a second log line.
TEST(MatchCommands, LogLinesShowIdsOnOneLine) {
  test::CommandHarness h;
  test::CapturedLog log;
  json req = request();
  req["matchId"] = "m\nforged line";
  EXPECT_EQ(h.text("set_active_match", {{"req", req}}), "null");
  EXPECT_EQ(log.messages(), std::vector<std::string>{"active tournament match set: match=m\\x0aforged line "
                                                     "tournament=t-9"});
  // The token was stored, never shown.
  EXPECT_EQ(h.state->read([](const AppState& s) { return s.active_match->auth_token; }), Secret("secret-token"));
}

// The score is [wins, losses] counted over series_results; an empty series gives [0,0].
TEST(MatchCommands, SeriesScoreCountsWinsAndLosses) {
  const struct {
    std::vector<MatchResult> series;
    const char* score;
  } cases[] = {
      {{}, "[0,0]"},
      {{game(1, true)}, "[1,0]"},
      {{game(1, true), game(2, false), game(3, true)}, "[2,1]"},
      {{game(1, false), game(2, false)}, "[0,2]"},
  };
  for (const auto& c : cases) {
    test::CommandHarness h;
    h.state->write([&](AppState& s) { s.series_results = c.series; });
    EXPECT_EQ(h.text("get_series_score"), c.score);
    // Scrims do not touch the series.
    EXPECT_EQ(h.text("set_active_scrim",
                     {{"req", {{"scrimId", "s"}, {"authToken", "t"}, {"backendUrl", "https://fairwind-cup.gg"}}}}),
              "null");
    EXPECT_EQ(h.text("clear_active_scrim"), "null");
    EXPECT_EQ(h.text("get_series_score"), c.score);
    // Nor does clearing the one-versus-one match.
    EXPECT_EQ(h.text("clear_active_1v1_match"), "null");
    EXPECT_EQ(h.text("get_series_score"), c.score);
  }
}

// The largest gameId is written exactly. Absent optional player fields are left out, not written
// as null, and 1e16 keeps its exponent form. Reading twice gives the same text and leaves the data
// pending.
TEST(MatchCommands, MatchDataIsWrittenInDeclarationOrderAndStaysPending) {
  MatchResult r = test::finished_game(std::numeric_limits<std::uint64_t>::max());
  r.players = {{"Me", "Ahri", "team100", {3, 1, 7}, std::nullopt, std::nullopt, std::nullopt},
               {"Live", "Zed", "ORDER", {0, 0, 0}, 12u, 11u, 1e16}};

  test::CommandHarness h;
  EXPECT_EQ(h.text("get_match_data"), "null");
  h.state->write([&](AppState& s) { s.match_data = r; });
  const std::string expected =
      R"({"gameId":18446744073709551615,"win":true,"kda":{"kills":3,"deaths":1,"assists":7},"gameMode":"CLASSIC",)"
      R"("gameDuration":1834.0,"championName":"Ahri","timestamp":"2025-03-01T18:04:05.005Z","players":[)"
      R"({"summonerName":"Me","championName":"Ahri","team":"team100","kda":{"kills":3,"deaths":1,"assists":7}},)"
      R"({"summonerName":"Live","championName":"Zed","team":"ORDER","kda":{"kills":0,"deaths":0,"assists":0},)"
      R"("creepScore":12,"championLevel":11,"currentGold":1e16}]})";
  EXPECT_EQ(h.text("get_match_data"), expected);
  EXPECT_EQ(h.text("get_match_data"), expected);
  EXPECT_TRUE(h.state->read([](const AppState& s) { return s.match_data.has_value(); }));
}

}  // namespace
}  // namespace fairwind
