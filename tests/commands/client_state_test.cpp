// The client state commands and the scrim commands: what they answer from
// the shared state and what they change in it.
#include <gtest/gtest.h>

#include <functional>

#include "commands/command_harness.hpp"
#include "support/log_capture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;

// Gives the finished game with id 42. The cases below only check whether match data is present,
// never what it holds, so one game serves them all.
MatchResult pending_game() { return test::finished_game(42); }

// Each case starts from empty state and applies one change. It then compares the exact JSON text
// of the three read-only commands. The expected statuses show that connected is true when a phase
// other than None or stored credentials are present, while a stored summoner name alone leaves it
// false.
TEST(ClientStateCommands, AnswerWhatTheWatcherStored) {
  // status, phase and summoner hold JSON text, so "null" here is the JSON literal the command
  // answers, not an absent value.
  struct Case {
    const char* name;
    std::function<void(AppState&)> given;
    const char* status;
    const char* phase;
    const char* summoner;
  };
  const Case cases[] = {
      {"never connected", [](AppState&) {},
       R"({"connected":false,"phase":"None","summonerName":null,"hasMatchData":false})", R"("None")", "null"},
      {"client lost: the name stays", [](AppState& s) { s.summoner_name = "Me#EUW"; },
       R"({"connected":false,"phase":"None","summonerName":"Me#EUW","hasMatchData":false})", R"("None")",
       R"("Me#EUW")"},
      {"a phase alone counts as connected", [](AppState& s) { s.phase = GameflowPhase::ChampSelect; },
       R"({"connected":true,"phase":"ChampSelect","summonerName":null,"hasMatchData":false})", R"("ChampSelect")",
       "null"},
      {"credentials alone count as connected",
       [](AppState& s) {
         // Only the presence of credentials is checked: neither the secret nor the two numbers
         // appear in any answer.
         s.lcu_credentials = LcuCredentials{Secret("pw"), 1, 2};
       },
       R"({"connected":true,"phase":"None","summonerName":null,"hasMatchData":false})", R"("None")", "null"},
      {"pending match data",
       [](AppState& s) {
         s.phase = GameflowPhase::EndOfGame;
         // The phase is set as well, so hasMatchData:true comes together with connected:true. The
         // game itself is never written out by these commands.
         s.match_data = pending_game();
       },
       R"({"connected":true,"phase":"EndOfGame","summonerName":null,"hasMatchData":true})", R"("EndOfGame")", "null"},
      {"a name that needs escapes", [](AppState& s) { s.summoner_name = "A\"b\\c\n\u0416"; },
       "{\"connected\":false,\"phase\":\"None\",\"summonerName\":\"A\\\"b\\\\c\\n\u0416\",\"hasMatchData\":false}",
       R"("None")", "\"A\\\"b\\\\c\\n\u0416\""},
  };
  // A new harness per case keeps the state and command table of one case from reaching the next.
  for (const auto& c : cases) {
    test::CommandHarness h;
    // write runs the case's lambda on the shared state before any command reads it; the empty
    // lambda of the first case leaves the defaults.
    h.state->write(c.given);
    // The log is captured only after setup, so the check below covers just the three commands, and
    // they must log nothing at all.
    test::CapturedLog log;
    // The unknown "ignored" member shows get_lcu_status drops extra arguments instead of rejecting
    // the call.
    EXPECT_EQ(h.text("get_lcu_status", {{"ignored", 1}}), c.status) << c.name;
    EXPECT_EQ(h.text("get_gameflow_phase"), c.phase) << c.name;
    EXPECT_EQ(h.text("get_summoner_name"), c.summoner) << c.name;
    EXPECT_TRUE(log.records().empty()) << c.name;
  }
}

// Each case runs its steps in order on one harness, checking the answer text and active_scrim
// after every step. An active match, a one-game series and match data are preset so the closing
// check can show the scrim commands leave them untouched.
TEST(ScrimCommands, SetAndClearOnlyTheActiveScrim) {
  // The trailing slash is kept: `first` below stores the address exactly as sent.
  const json scrim = {{"scrimId", "s-1"}, {"authToken", "tok"}, {"backendUrl", "https://fairwind-cup.gg/"}};
  const json other = {{"scrimId", "s-2"}, {"authToken", "tok2"}, {"backendUrl", "https://api.fairwind-cup.gg"}};
  json with_extra = scrim;
  with_extra["teamName"] = "x";
  // These are what active_scrim must equal after scrim or other is accepted; comparing with ==
  // covers id, token and address together.
  const ActiveScrim first{"s-1", Secret("tok"), "https://fairwind-cup.gg/"};
  const ActiveScrim second{"s-2", Secret("tok2"), "https://api.fairwind-cup.gg"};
  struct Step {
    const char* name;
    json payload;
    const char* answer;  // text or "rejected: ..."
    // The active_scrim expected after this step; std::nullopt means none is stored.
    std::optional<ActiveScrim> after;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A rejected set changes nothing: in "no backendUrl" the scrim from the first step survives, and
  // in "scrimId a number" none appears. Clearing with no scrim stored still answers null.
  const Case cases[] = {
      {"set, extra members ignored", {{"set_active_scrim", {{"req", with_extra}}, "null", first}}},
      {"set twice keeps the second",
       {{"set_active_scrim", {{"req", scrim}}, "null", first}, {"set_active_scrim", {{"req", other}}, "null", second}}},
      {"clear",
       {{"set_active_scrim", {{"req", scrim}}, "null", first},
        {"clear_active_scrim", json::object(), "null", std::nullopt}}},
      {"clear without a scrim", {{"clear_active_scrim", json::object(), "null", std::nullopt}}},
      {"no backendUrl",
       {{"set_active_scrim", {{"req", scrim}}, "null", first},
        {"set_active_scrim",
         {{"req", {{"scrimId", "s-2"}, {"authToken", "t"}}}},
         "rejected: command set_active_scrim: argument \"req\" is invalid: field \"backendUrl\" is missing",
         first}}},
      {"scrimId a number",
       {{"set_active_scrim",
         {{"req", {{"scrimId", 7}, {"authToken", "t"}, {"backendUrl", "u"}}}},
         "rejected: command set_active_scrim: argument \"req\" is invalid: field \"scrimId\": expected a text",
         std::nullopt}}},
      {"no req",
       {{"set_active_scrim", json::object(), "rejected: command set_active_scrim: argument \"req\" is missing",
         std::nullopt}}},
  };
  for (const auto& c : cases) {
    test::CommandHarness h;
    h.state->write([](AppState& s) {
      // Preset so the end check can tell whether a scrim command reached any field besides
      // active_scrim.
      s.active_match = ActiveMatch{"m", "t", Secret("x"), "u", 3};
      s.series_results = {pending_game()};
      s.match_data = pending_game();
    });
    test::CapturedLog log;
    for (const auto& step : c.steps) {
      EXPECT_EQ(h.text(step.name, step.payload), step.answer) << c.name << ": " << step.name;
      // Checked after every step, not only the last, so an intermediate step that stored the wrong
      // scrim would show up here.
      EXPECT_EQ(h.state->read([](const AppState& s) { return s.active_scrim; }), step.after) << c.name;
    }
    // Nothing else moves, and the token never reaches the log.
    h.state->read([&](const AppState& s) {
      EXPECT_TRUE(s.active_match.has_value()) << c.name;
      EXPECT_EQ(s.series_results.size(), 1u) << c.name;
      EXPECT_TRUE(s.match_data.has_value()) << c.name;
    });
    // The log is captured after the preset, so even the accepted set and clear steps must log
    // nothing.
    EXPECT_TRUE(log.records().empty()) << c.name;
  }
}

}  // namespace
}  // namespace fairwind
