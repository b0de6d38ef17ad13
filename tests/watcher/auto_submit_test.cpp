/*
 * Drives auto_submit_result and the outbox sender against a scripted backend and checks what
 * follows: the request sent, the events the shell records, the watcher's log lines and the shared
 * AppState. A bracket match in active_match is submitted to its lcu-result path and wins over a
 * scrim. A scrim posts to its game-result path and emits no events. Results go through the outbox,
 * so the tests run deliver_outbox before reading state. The later tests use handle_eog_block to
 * cover games that are queued, retried and delivered while the page changes the active match.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "watcher/auto_submit.hpp"
#include "watcher/end_of_game.hpp"
#include "watcher/outbox_delivery.hpp"
#include "watcher/time_fakes.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::BackendReply;
using test::FakeBackend;

// Only id and win vary, so a stored MatchResult equals game(id, win) exactly when both match; the
// fixed kda and duration reappear in the scrim request body.
MatchResult game(std::uint64_t id, bool win) {
  MatchResult r;
  r.game_id = id;
  r.win = win;
  r.kda = {3, 1, 7};
  r.game_mode = "CLASSIC";
  r.game_duration = 1834.5;
  r.champion_name = "Ahri";
  return r;
}

class AutoSubmit : public ::testing::Test {
 protected:
  // The match's base URL ends in a slash and the scrim's does not, yet both must reach the
  // single-slash paths the backend answers on.
  ActiveMatch match(std::uint32_t best_of) const {
    return {"m-1", "t-1", Secret("match-token"), backend.base_url() + "/", best_of};
  }
  ActiveScrim scrim() const { return {"s-9", Secret("scrim-token"), backend.base_url()}; }

  // Keeps only the watcher's records, so lines from other targets change neither counts nor order.
  std::vector<test::CapturedRecord> watcher_log() const {
    std::vector<test::CapturedRecord> out;
    for (auto& r : log.records())
      if (r.target == kWatcherTarget) out.push_back(r);
    return out;
  }

  // The game is put into the outbox and the sender's pass delivers it: true
  // when the game counts as submitted afterwards.
  bool submit(const WatcherEnv& e, const MatchResult& result, const std::optional<std::string>& name) {
    // A game already recorded as submitted gives true at once with nothing queued; otherwise one
    // sender pass runs and the answer is read back from submitted_game_ids.
    if (auto_submit_result(e, result, name)) return true;
    test::deliver_outbox(e);
    return e.state->read([&](const AppState& s) {
      return std::ranges::find(s.submitted_game_ids, std::to_string(result.game_id)) != s.submitted_game_ids.end();
    });
  }

  FakeBackend backend;
  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  test::FixedClock clock;
  // Declared after shell, state and clock, so those members are built before env refers to them.
  WatcherEnv env{shell, state, clock, {}};
  test::CapturedLog log{"info"};
};

// score is wins:losses including this game, and complete agrees with a side reaching best_of/2+1.
// Bo3 with an earlier win gives 2:0 and ends, Bo1 ends at 0:1, Bo0 ends at 1:0, while Bo2 at 1:1
// and Bo5 at 2:1 go on.
TEST_F(AutoSubmit, BracketSuccessCountsAndAnnouncesTheSeries) {
  const struct {
    std::uint32_t best_of;
    std::vector<bool> earlier;  // series_results before this game
    bool win;
    json score;
    bool complete;
  } cases[] = {
      {3, {true}, true, {2, 0}, true},         {1, {}, false, {0, 1}, true},
      {2, {true}, false, {1, 1}, false},       {0, {}, true, {1, 0}, true},
      {5, {false, true}, true, {2, 1}, false},
  };
  backend.reply("/api/brackets/matches/m-1/lcu-result", {200, "", "application/json", {}});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Bo" << c.best_of << " score " << c.score.dump());
    state->write([&](AppState& s) {
      // State is reset for each case, while the one backend reply set before the loop serves them
      // all.
      s = AppState{};
      s.active_match = match(c.best_of);
      for (std::size_t i = 0; i < c.earlier.size(); ++i) s.series_results.push_back(game(100 + i, c.earlier[i]));
      s.match_data = game(5, c.win);
    });
    // A fresh shell per case keeps earlier cases' events out of the comparison; the state is still
    // the fixture's.
    HeadlessShell events;
    WatcherEnv local{events, state, clock, {}};
    log.clear();

    EXPECT_TRUE(submit(local, game(5, c.win), std::string("Me")));

    std::vector<EmittedEvent> expected = {{"lcu:result-submitted",
                                           {{"gameId", 5},
                                            {"matchId", "m-1"},
                                            {"seriesComplete", c.complete},
                                            {"seriesScore", c.score},
                                            {"success", true},
                                            {"win", c.win}},
                                           {}}};
    std::vector<std::string> lines = {"auto-submitting result for match m-1 (game 5)",
                                      "auto-submit succeeded: Result submitted"};
    if (c.complete) {
      expected.push_back({"lcu:series-complete",
                          {{"bestOf", c.best_of}, {"losses", c.score[1]}, {"matchId", "m-1"}, {"wins", c.score[0]}},
                          {}});
      lines.push_back(
          fmt::format("series complete: {}:{} (Bo{})", c.score[0].get<int>(), c.score[1].get<int>(), c.best_of));
    }
    const auto emitted = test::stated_events(events);
    ASSERT_EQ(emitted.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(emitted[i].name, expected[i].name);
      EXPECT_EQ(emitted[i].payload, expected[i].payload);
    }
    std::vector<std::string> messages;
    for (auto& r : watcher_log()) messages.push_back(r.message);
    EXPECT_EQ(messages, lines);

    // match_data is cleared because it held the game just submitted, and active_match stays only
    // while the series goes on. series_results keeps its earlier length: the score counts this
    // game without this path appending it.
    state->read([&](const AppState& s) {
      EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"5"});
      EXPECT_FALSE(s.match_data);
      EXPECT_EQ(s.active_match.has_value(), !c.complete);
      EXPECT_EQ(s.series_results.size(), c.earlier.size());
    });
  }
}

// The event carries the back end's text as it came; the log line cannot be
// broken by it.
TEST_F(AutoSubmit, BracketFailureReportsTheErrorAndChangesNothing) {
  backend.reply("/api/brackets/matches/m-1/lcu-result", {500, "boom\n[fake] line", "text/plain", {}});
  state->write([&](AppState& s) {
    s.active_match = match(3);
    s.match_data = game(4, false);
  });
  EXPECT_FALSE(submit(env, game(5, true), std::nullopt));

  const auto emitted = test::stated_events(shell);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].name, "lcu:result-submitted");
  // The error gives status and reason before the body, and the failure payload has no game or
  // match fields.
  EXPECT_EQ(emitted[0].payload,
            (json{{"error", "Backend error 500 Internal Server Error: boom\n[fake] line"}, {"success", false}}));
  const auto lines = watcher_log();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].level, log::Level::Error);
  // The first watcher line is the attempt; in this one the body's newline is written as \x0a.
  EXPECT_EQ(lines[1].message, "auto-submit failed: Backend error 500 Internal Server Error: boom\\x0a[fake] line");
  // Game 4 stays in match_data because game 5 is a different game, and the match stays active.
  state->read([&](const AppState& s) {
    EXPECT_TRUE(s.submitted_game_ids.empty());
    EXPECT_EQ(s.match_data, game(4, false));
    EXPECT_EQ(s.active_match, match(3));
  });
}

// The recorded id alone gives true: no request, event or log line.
TEST_F(AutoSubmit, RecordedGameAnswersAtOnce) {
  state->write([&](AppState& s) {
    s.active_match = match(3);
    s.submitted_game_ids = {"5"};
  });
  EXPECT_TRUE(submit(env, game(5, true), std::nullopt));
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(test::stated_events(shell).empty());
  EXPECT_TRUE(watcher_log().empty());
}

// With neither a match nor a scrim set, the answer is false and nothing is sent, emitted or
// logged.
TEST_F(AutoSubmit, NothingActiveSendsNothing) {
  EXPECT_FALSE(submit(env, game(5, true), std::nullopt));
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(test::stated_events(shell).empty());
  EXPECT_TRUE(watcher_log().empty());
}

// With both set, the single request goes to the bracket path and the scrim's is never called.
TEST_F(AutoSubmit, BracketWinsOverScrim) {
  backend.set_default_reply({200, "", "application/json", {}});
  state->write([&](AppState& s) {
    s.active_match = match(3);
    s.active_scrim = scrim();
  });
  EXPECT_TRUE(submit(env, game(5, true), std::nullopt));
  ASSERT_EQ(backend.requests().size(), 1u);
  EXPECT_EQ(backend.requests()[0].path, "/api/brackets/matches/m-1/lcu-result");
}

// Status alone decides the outcome: 2xx succeeds at Info and others fail at Warn without the body
// being read. Each case checks one log line, the request and what state keeps.
TEST_F(AutoSubmit, ScrimPath) {
  const struct {
    int status;
    bool answer;
    log::Level level;
    const char* line;
  } cases[] = {
      {200, true, log::Level::Info, "scrim game-result submitted for game 5"},
      {204, true, log::Level::Info, "scrim game-result submitted for game 5"},
      {404, false, log::Level::Warn, "scrim game-result failed: status=404 Not Found"},
      {500, false, log::Level::Warn, "scrim game-result failed: status=500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    backend.reply("/api/scrims/s-9/game-result", {c.status, "body is not read", "text/plain", {}});
    state->write([&](AppState& s) {
      s = AppState{};
      s.active_scrim = scrim();
      s.match_data = game(5, true);
    });
    log.clear();
    const auto before = backend.requests().size();

    EXPECT_EQ(submit(env, game(5, true), std::nullopt), c.answer);

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), before + 1);
    const auto& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer scrim-token");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Keys come out sorted, kda is flattened into kills, deaths and assists, and win becomes
    // result "WIN".
    EXPECT_EQ(request.body, R"({"assists":7,"championName":"Ahri","deaths":1,"gameDuration":1834.5,"gameId":5,)"
                            R"("kills":3,"result":"WIN"})");
    EXPECT_EQ(watcher_log(), (std::vector<test::CapturedRecord>{{c.level, std::string(kWatcherTarget), c.line}}));
    state->read([&](const AppState& s) {
      // On success the id is recorded and match_data cleared; on failure neither changes.
      EXPECT_EQ(s.submitted_game_ids.size(), c.answer ? 1u : 0u);
      EXPECT_EQ(s.match_data.has_value(), !c.answer);
    });
  }
  // The scrim path emits no events for any status.
  EXPECT_TRUE(test::stated_events(shell).empty());
}

// The token holds a line break; no request reaches the backend, and this send failure is logged at
// Error, unlike the Warn of a status failure.
TEST_F(AutoSubmit, ScrimSendFailureIsLoggedAsError) {
  state->write([&](AppState& s) { s.active_scrim = ActiveScrim{"s-9", Secret("tok\nen"), backend.base_url()}; });
  EXPECT_FALSE(submit(env, game(5, false), std::nullopt));
  const auto lines = watcher_log();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::Error);
  EXPECT_TRUE(lines[0].message.starts_with("scrim game-result request failed: ")) << lines[0].message;
  EXPECT_TRUE(backend.requests().empty());
}

// An older game whose submission failed is still pending when a newer one
// succeeds: the page must still be able to send the older one by hand.
TEST_F(AutoSubmit, SuccessKeepsAnOlderPendingGame) {
  backend.set_default_reply({200, "", "application/json", {}});
  // Run for both paths: success clears match_data only when it holds the submitted game, so
  // pending game 4 survives game 5.
  for (bool bracket : {true, false}) {
    state->write([&](AppState& s) {
      s = AppState{};
      if (bracket)
        s.active_match = match(5);
      else
        s.active_scrim = scrim();
      s.match_data = game(4, false);
    });
    EXPECT_TRUE(submit(env, game(5, true), std::nullopt));
    state->read([&](const AppState& s) { EXPECT_EQ(s.match_data, game(4, false)) << bracket; });
  }
}

// The page sets another match while the request is in flight: the decided
// series ends only the match that was submitted.
TEST_F(AutoSubmit, DecidedSeriesLeavesAMatchSetMeanwhile) {
  backend.set_default_reply({200, "", "application/json", {}});
  ActiveMatch next{"m-2", "t-1", Secret("other"), "https://elsewhere.example", 3};
  // Each request sets active_match to m-2 while the Bo1 submission is in flight.
  backend.on_request([&](const test::BackendRequest&) { state->write([&](AppState& s) { s.active_match = next; }); });
  state->write([&](AppState& s) { s.active_match = match(1); });

  // The win decides the Bo1, so series-complete names m-1, yet m-2 remains active afterwards.
  EXPECT_TRUE(submit(env, game(5, true), std::nullopt));
  const auto emitted = test::stated_events(shell);
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1].name, "lcu:series-complete");
  EXPECT_EQ(emitted[1].payload.at("matchId"), "m-1");
  state->read([&](const AppState& s) { EXPECT_EQ(s.active_match, next); });
}

// The local player's won game, as the client's end-of-game block has it.
EogStatsBlock won_game(std::uint64_t id) {
  // The player's name equals the summoner_name the tests set in state.
  return {id, "CLASSIC", 1834.0, {{100, true, {{"Me#EUW", "Ahri", 3, 1, 7, true, std::nullopt}}}}};
}

// Sound form: a result that waited for its back end is announced with its
// own match's series as it stood when the game ended, not with the games of
// a match the page set meanwhile.
TEST_F(AutoSubmit, ALateResultCountsOnlyItsOwnMatchsGames) {
  // Game 1 for m-a meets a 503 and stays queued. The page then moves to m-b and clears
  // series_results, and game 2 is accepted for m-b. Once m-a answers 200, the next pass delivers
  // game 1.
  constexpr const char* kFirst = "/api/brackets/matches/m-a/lcu-result";
  backend.reply(kFirst, {503, "", "text/plain", {}});
  backend.reply("/api/brackets/matches/m-b/lcu-result", {200, "", "application/json", {}});
  state->write([&](AppState& s) {
    s.summoner_name = "Me#EUW";
    s.active_match = ActiveMatch{"m-a", "t-1", Secret("tok-a"), backend.base_url(), 3};
  });
  handle_eog_block(env, won_game(1));
  test::deliver_outbox(env);
  // The page sets match B, as set_active_match does; B's game is accepted.
  state->write([&](AppState& s) {
    s.active_match = ActiveMatch{"m-b", "t-1", Secret("tok-b"), backend.base_url(), 3};
    s.series_results.clear();
  });
  handle_eog_block(env, won_game(2));
  test::deliver_outbox(env);
  // A's back end is back.
  backend.reply(kFirst, {200, "", "application/json", {}});
  test::deliver_outbox(env);

  std::vector<json> submitted;
  for (const auto& e : test::stated_events(shell)) {
    EXPECT_NE(e.name, "lcu:series-complete") << e.payload;
    if (e.name == "lcu:result-submitted" && e.payload.value("success", false)) submitted.push_back(e.payload);
  }
  // Both successes score 1:0: m-a's late result counts only game 1, not m-b's game 2, so its Bo3
  // is undecided and no series-complete appears.
  ASSERT_EQ(submitted.size(), 2u);
  EXPECT_EQ(submitted[0].at("matchId"), "m-b");
  EXPECT_EQ(submitted[0].at("seriesScore"), json::array({1, 0}));
  EXPECT_EQ(submitted[1].at("matchId"), "m-a");
  EXPECT_EQ(submitted[1].at("seriesScore"), json::array({1, 0}));
  EXPECT_EQ(submitted[1].at("seriesComplete"), false);
  state->read([](const AppState& s) {
    // Ids are recorded in delivery order, and the late result leaves m-b active.
    EXPECT_EQ(s.submitted_game_ids, (std::vector<std::string>{"2", "1"}));
    ASSERT_TRUE(s.active_match);
    EXPECT_EQ(s.active_match->match_id, "m-b");
  });
}

// Sound form: the sender may deliver a game between its queueing and the
// watcher keeping it pending; a game the back end took is never pending.
TEST_F(AutoSubmit, AGameDeliveredAsItIsQueuedIsNotKeptPending) {
  backend.set_default_reply({200, "", "application/json", {}});
  state->write([&](AppState& s) {
    s.summoner_name = "Me#EUW";
    s.active_match = match(3);
  });
  // The sender's thread wins the race: one pass runs the moment the entry is
  // queued, before the end-of-game step goes on.
  bool delivered = false;
  // The flag limits the pass to the first line containing "queued as entry", so delivery runs
  // once, before handle_eog_block goes on.
  log::set_sink([&](log::Level, std::string_view, std::string_view line) {
    if (delivered || line.find("queued as entry") == std::string_view::npos) return;
    delivered = true;
    test::deliver_outbox(env);
  });
  handle_eog_block(env, won_game(5));
  ASSERT_TRUE(delivered);
  // A single request means the game was sent once. State shows it recorded, absent from match_data
  // and older_pending, with one series result.
  ASSERT_EQ(backend.requests().size(), 1u);
  state->read([](const AppState& s) {
    EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"5"});
    EXPECT_FALSE(s.match_data);
    EXPECT_TRUE(s.older_pending.empty());
    EXPECT_EQ(s.series_results.size(), 1u);
  });
}

}  // namespace
}  // namespace fairwind
