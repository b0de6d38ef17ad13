// One-versus-one win conditions: the second key, which hit a turn yields, the
// report and the series, and the bookkeeping that keeps one game from being
// reported twice and the next game from inheriting its marks.
#include "watcher/win_conditions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "results/saved_results.hpp"
#include "watcher/live_game.hpp"
#include "watcher/outbox_delivery.hpp"
#include "watcher/step_fixture.hpp"

namespace fairwind {
namespace {

using nlohmann::json;
using test::real_live;

constexpr const char* kWinPath = "/api/brackets/matches/v-1/win-condition";

TEST(WholeSecondKey, TruncatesAndSaturates) {
  const std::pair<double, std::uint64_t> cases[] = {
      {0.0, 0},
      {0.9, 0},
      {1.0, 1},
      {65.999, 65},
      {-0.5, 0},
      {-1e300, 0},
      {std::nan(""), 0},
      {9007199254740993.0, 9007199254740992},
      {18446744073709549568.0, 18446744073709549568u},  // the largest double below 2^64
      {18446744073709551616.0, std::numeric_limits<std::uint64_t>::max()},
      {1e300, std::numeric_limits<std::uint64_t>::max()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& [time, key] : cases) EXPECT_EQ(whole_second_key(time), key) << time;
}

LocalPlayerSnapshot armed(std::uint32_t previous_kills = 0, std::uint32_t previous_creep_score = 0) {
  LocalPlayerSnapshot snapshot;
  snapshot.one_v_one_match = ActiveMatch{"v-1", "t-1", Secret("tok"), "http://backend", 3};
  snapshot.previous_kills = previous_kills;
  snapshot.previous_creep_score = previous_creep_score;
  return snapshot;
}

TEST(DetectWinCondition, GateThenCreepScoreThenTheFirstQualifyingEvent) {
  const auto tower = test::turret_killed("Smolder Fan", 50);
  const auto kill = test::champion_kill("Smolder Fan", "Rival Main", 40);
  struct Case {
    std::string name;
    LocalPlayerSnapshot snapshot;
    double game_time;
    json events;
    std::optional<LivePlayerScores> own_scores;  // none: the own player is not among the players
    CurrentGame game;
    std::optional<WinCondition> expected;
  };
  const auto accepted = [] {
    CurrentGame g;
    g.win_report_accepted = true;
    return g;
  }();
  const auto no_match = [] {
    auto s = armed();
    s.one_v_one_match.reset();
    return s;
  }();
  const auto marked = [] {
    auto s = armed();
    s.already_marked = true;
    return s;
  }();
  const std::vector<Case> cases = {
      {"no one-versus-one match", no_match, 60, json::array({tower}), LivePlayerScores{}, {}, std::nullopt},
      {"this second is marked", marked, 60, json::array({tower}), LivePlayerScores{}, {}, std::nullopt},
      {"game time 0.9", armed(), 0.9, json::array({tower}), LivePlayerScores{}, {}, std::nullopt},
      {"game time 1.0", armed(), 1.0, json::array({tower}), LivePlayerScores{}, {}, WinCondition::TowerDestroyed},
      {"NaN game time", armed(), std::nan(""), json::array({tower}), LivePlayerScores{}, {}, std::nullopt},
      {"creep score 99 to 100",
       armed(0, 99),
       60,
       json::array(),
       LivePlayerScores{0, 0, 0, 100},
       {},
       WinCondition::CreepScore100},
      {"creep score 100 to 101", armed(0, 100), 60, json::array(), LivePlayerScores{0, 0, 0, 101}, {}, std::nullopt},
      {"creep score before a tower of the same turn",
       armed(0, 95),
       60,
       json::array({tower}),
       LivePlayerScores{0, 0, 0, 104},
       {},
       WinCondition::CreepScore100},
      {"no creep score", armed(0, 95), 60, json::array(), LivePlayerScores{}, {}, std::nullopt},
      {"a tower by the tagless game name",
       armed(),
       60,
       json::array({tower}),
       LivePlayerScores{},
       {},
       WinCondition::TowerDestroyed},
      {"the first names' tower, another case",
       armed(),
       60,
       json::array({{{"EventName", "TurretKill"}, {"KillerName", "SMOLDER FAN#EUW"}}}),
       LivePlayerScores{},
       {},
       WinCondition::TowerDestroyed},
      {"a tower without the own player among the players",
       armed(),
       60,
       json::array({tower}),
       std::nullopt,
       {},
       WinCondition::TowerDestroyed},
      {"another player's tower",
       armed(),
       60,
       json::array({test::turret_killed("Rival Main", 50)}),
       LivePlayerScores{},
       {},
       std::nullopt},
      {"a minion's tower",
       armed(),
       60,
       json::array({test::turret_killed("Minion_T100L2S29N0178", 50)}),
       LivePlayerScores{},
       {},
       std::nullopt},
      {"a kill with kills unchanged",
       armed(1),
       60,
       json::array({kill}),
       LivePlayerScores{1, 0, 0, 0},
       {},
       std::nullopt},
      {"a kill with kills one higher",
       armed(1),
       60,
       json::array({kill}),
       LivePlayerScores{2, 0, 0, 0},
       {},
       WinCondition::Kill},
      {"the first qualifying event decides",
       armed(0),
       60,
       json::array({kill, tower}),
       LivePlayerScores{1, 0, 0, 0},
       {},
       WinCondition::Kill},
      {"a kill that does not qualify lets the tower after it decide",
       armed(1),
       60,
       json::array({kill, tower}),
       LivePlayerScores{1, 0, 0, 0},
       {},
       WinCondition::TowerDestroyed},
      {"an accepted report ends this game's hits", armed(0, 99), 60, json::array({tower}),
       LivePlayerScores{0, 0, 0, 100}, accepted, std::nullopt},
  };
  for (const auto& c : cases) {
    auto live = real_live(0.0, c.events);
    live.game_data.game_time = c.game_time;  // NaN too, which JSON cannot carry
    if (c.own_scores) {
      live.all_players[0].scores = *c.own_scores;
    } else {
      live.all_players.erase(live.all_players.begin());
    }
    const LivePlayer* own = c.own_scores ? &live.all_players[0] : nullptr;
    const auto hit = detect_win_condition(c.snapshot, test::kLocalRiotId, own, live, c.game);
    ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.name;
    if (!hit) continue;
    EXPECT_EQ(hit->condition, *c.expected) << c.name;
    EXPECT_EQ(hit->winner, test::kLocalRiotId) << c.name;
    EXPECT_EQ(hit->key, whole_second_key(c.game_time)) << c.name;
  }
}

TEST(WinConditionForms, HitInDeclarationOrderReportInByteOrder) {
  const WinConditionHit hit{"Smolder \"Fan\"#EUW", WinCondition::TowerDestroyed, 300.0, 300};
  EXPECT_EQ(win_condition_hit_text(hit),
            R"({"winnerSummoner":"Smolder \"Fan\"#EUW","condition":"TowerDestroyed","gameTime":300.0})");
  EXPECT_EQ(win_condition_report_body(hit),
            R"({"condition":"TowerDestroyed","gameTime":300.0,"winnerSummonerName":"Smolder \"Fan\"#EUW"})");
  const WinConditionHit odd{"x", WinCondition::CreepScore100, std::numeric_limits<double>::infinity(), 0};
  EXPECT_EQ(win_condition_hit_text(odd), R"({"winnerSummoner":"x","condition":"CreepScore100","gameTime":null})");
  EXPECT_EQ(win_condition_report_body(odd),
            R"({"condition":"CreepScore100","gameTime":null,"winnerSummonerName":"x"})");
  EXPECT_EQ(win_condition_name(WinCondition::Kill), "Kill");
}

class OneVersusOne : public test::StepFixture {
 public:
  void set_match(std::uint32_t best_of, std::vector<bool> earlier_games = {}) {
    state->write([&](AppState& s) {
      s.active_1v1_match = ActiveMatch{"v-1", "t-1", Secret("bearer-v"), backend.base_url() + "//", best_of};
      s.win_condition_marks.clear();
      s.live_kills = 0;
      s.live_creep_score = 0;
      s.series_results.clear();
      s.one_v_one_games.clear();
      s.unidentified_report.reset();
      for (bool win : earlier_games) {
        MatchResult game;
        game.win = win;
        s.series_results.push_back(game);
      }
    });
  }
  // One live game turn with the local player's tower in the event log.
  void turn_with_tower(double game_time) {
    poll_live_game(env, real_live(game_time, json::array({test::turret_killed("Smolder Fan", 100.0)})));
    test::deliver_outbox(env);
  }
  std::size_t reports() const { return backend.requests_to(kWinPath).size(); }
  std::vector<std::string> outcome_events() const {
    std::vector<std::string> out;
    for (const auto& e : events_since())
      if (!e.starts_with("lcu:live-game") && !e.starts_with("results:")) out.push_back(e);
    return out;
  }
};

TEST_F(OneVersusOne, ReportedHitWinsTheGameAndDecidesTheSeries) {
  struct Case {
    std::string name;
    std::uint32_t best_of;
    std::vector<bool> earlier;
    std::string submitted;  // "lcu:result-submitted" payload
    bool decided;
  };
  const Case cases[] = {
      {"Bo1, first game",
       1,
       {},
       R"({"matchId":"v-1","seriesComplete":true,"seriesScore":[1,0],"success":true,"via1v1WinCondition":true,"win":true})",
       true},
      {"Bo3, first game",
       3,
       {},
       R"({"matchId":"v-1","seriesComplete":false,"seriesScore":[1,0],"success":true,"via1v1WinCondition":true,"win":true})",
       false},
      {"Bo3 after a win and a loss",
       3,
       {true, false},
       R"({"matchId":"v-1","seriesComplete":true,"seriesScore":[2,1],"success":true,"via1v1WinCondition":true,"win":true})",
       true},
      {"Bo0",
       0,
       {},
       R"({"matchId":"v-1","seriesComplete":true,"seriesScore":[1,0],"success":true,"via1v1WinCondition":true,"win":true})",
       true},
  };
  for (const auto& c : cases) {
    set_match(c.best_of, c.earlier);
    *env.game = {};
    const auto before = shell.events().size();
    log.clear();
    turn_with_tower(300.5);
    std::vector<std::string> expected = {
        R"(lcu:1v1-win-detected {"winnerSummoner":"Smolder Fan#EUW","condition":"TowerDestroyed","gameTime":300.5})",
        "lcu:result-submitted " + c.submitted};
    if (c.decided) {
      expected.push_back(fmt::format(R"(lcu:series-complete {{"bestOf":{},"losses":{},"matchId":"v-1","wins":{}}})",
                                     c.best_of, std::count(c.earlier.begin(), c.earlier.end(), false),
                                     1 + std::count(c.earlier.begin(), c.earlier.end(), true)));
    }
    std::vector<std::string> seen;
    for (const auto& e : events_since(before))
      if (!e.starts_with("lcu:live-game") && !e.starts_with("results:")) seen.push_back(e);
    EXPECT_EQ(seen, expected) << c.name;
    state->read([&](const AppState& s) {
      EXPECT_EQ(s.active_1v1_match.has_value(), !c.decided) << c.name;
      EXPECT_EQ(s.win_condition_marks, std::vector<std::uint64_t>{300}) << c.name;
      EXPECT_EQ(s.series_results.size(), c.earlier.size()) << c.name;
    });
  }
  const auto request = backend.requests_to(kWinPath).at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.header("Authorization"), "Bearer bearer-v");
  EXPECT_EQ(request.body, R"({"condition":"TowerDestroyed","gameTime":300.5,"winnerSummonerName":"Smolder Fan#EUW"})");
  const auto lines = watcher_lines();
  EXPECT_NE(std::ranges::find(lines,
                              "1v1 win condition detected: condition=TowerDestroyed winner=Smolder Fan#EUW "
                              "game_time=300.5"),
            lines.end());
  EXPECT_NE(std::ranges::find(lines, "1v1 win-condition reported to backend: match=v-1"), lines.end());
}

TEST_F(OneVersusOne, RejectedOrUnsentReportsAreLoggedAndCountNothing) {
  set_match(1);
  note_session_game(env, 7);
  backend.reply(kWinPath, {403, "forbidden", "text/plain", {}});
  turn_with_tower(60.0);
  EXPECT_EQ(outcome_events(), std::vector<std::string>{R"(lcu:1v1-win-detected {"winnerSummoner":"Smolder Fan#EUW",)"
                                                       R"("condition":"TowerDestroyed","gameTime":60.0})"});
  auto lines = watcher_lines();
  EXPECT_EQ(lines.back(), "1v1 win-condition backend returned: 403 Forbidden");
  state->read([](const AppState& s) {
    EXPECT_TRUE(s.active_1v1_match);
    EXPECT_EQ(s.win_condition_marks, std::vector<std::uint64_t>{60});
  });

  state->write([](AppState& s) { s.active_1v1_match->backend_url = test::FakeBackend().base_url(); });
  turn_with_tower(61.0);
  lines = watcher_lines();
  EXPECT_TRUE(lines.back().starts_with("1v1 win-condition request failed: ")) << lines.back();
  EXPECT_EQ(lines.back().find("bearer-v"), std::string::npos);
  const auto records = log.records();
  const auto failed = std::ranges::find_if(
      records, [](const auto& r) { return r.message.starts_with("1v1 win-condition request failed: "); });
  ASSERT_NE(failed, records.end());
  EXPECT_EQ(failed->level, log::Level::Error);
}

// Sound form: the back end hears of a game's win once, although the turret
// stays in the event list for the rest of the game.
TEST_F(OneVersusOne, AnAcceptedGameIsReportedOnce) {
  set_match(3);
  for (double t : {300.5, 301.5, 302.5, 303.5}) turn_with_tower(t);
  // A creep score passing 100 after the accepted report is no hit either.
  auto data = real_live(304.5, json::array({test::turret_killed("Smolder Fan", 100.0)}));
  state->write([](AppState& s) { s.live_creep_score = 99; });
  data.all_players[0].scores.creep_score = 100;
  poll_live_game(env, data);
  EXPECT_EQ(reports(), 1u);
  EXPECT_EQ(std::ranges::count(event_names(), "lcu:1v1-win-detected"), 1);
  EXPECT_EQ(std::ranges::count(event_names(), "lcu:result-submitted"), 1);
}

// Sound form: a report that failed is sent again by the outbox, the same
// report, until accepted; no later hit of the game makes a second one.
TEST_F(OneVersusOne, AFailedReportIsSentAgainUntilAccepted) {
  set_match(3);
  backend.reply(kWinPath, {500, "", "text/plain", {}});
  turn_with_tower(300.5);
  turn_with_tower(300.9);  // the same second: marked
  backend.reply(kWinPath, {200, "{}", "application/json", {}});
  turn_with_tower(301.5);
  turn_with_tower(302.5);
  const auto sent = backend.requests_to(kWinPath);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, sent[2].body);
  EXPECT_EQ(std::ranges::count(event_names(), "lcu:result-submitted"), 1);
  state->read([](const AppState& s) { EXPECT_EQ(s.win_condition_marks, (std::vector<std::uint64_t>{300})); });
}

// Sound form: a page that sets the match again during the game, as a reload
// does, does not re-arm a game whose report was accepted.
TEST_F(OneVersusOne, SettingTheMatchAgainDoesNotReArmAReportedGame) {
  note_session_game(env, 9);
  set_match(3);
  turn_with_tower(300.5);
  state->write([](AppState& s) { s.win_condition_marks.clear(); });
  turn_with_tower(310.5);
  auto data = real_live(311.5, json::array({test::turret_killed("Smolder Fan", 100.0),
                                            test::champion_kill("Smolder Fan", "Rival Main", 311.0)}));
  data.all_players[0].scores.kills = 1;
  poll_live_game(env, data);
  test::deliver_outbox(env);
  EXPECT_EQ(reports(), 1u);
  state->read([](const AppState& s) {
    ASSERT_EQ(s.one_v_one_games.size(), 1u);
    EXPECT_EQ(s.one_v_one_games[0].game_id, 9u);
    EXPECT_EQ(s.one_v_one_games[0].report, OneVersusOneGame::Report::Accepted);
  });
  // A restarted program in the same game remembers it through the state.
  *env.game = {};
  note_session_game(env, 9);
  turn_with_tower(320.5);
  EXPECT_EQ(reports(), 1u);
}

// Sound form: the second game of a series starts without the first game's
// marks, so a hit at the same game second counts. A new game is told by the
// session's game id; only when the session could not be read, by a live
// clock that runs backwards. A client that reconnects to the same game may
// report a lower clock: the accepted tower is not reported again.
TEST_F(OneVersusOne, ANewGameStartsWithoutTheLastGamesMarks) {
  struct Case {
    std::string name;
    std::function<void(OneVersusOne&)> between_games;
    std::size_t reports;
  };
  const Case cases[] = {
      {"another session game id",
       [](OneVersusOne& t) {
         note_session_game(t.env, 2);
         t.turn_with_tower(300.5);  // the clock alone would not tell: it did not run backwards
       },
       2},
      {"the same game entered again with a lower clock",
       [](OneVersusOne& t) {
         note_session_game(t.env, 1);
         t.turn_with_tower(120.5);
       },
       1},
      {"the same game's clock runs backwards", [](OneVersusOne& t) { t.turn_with_tower(0.5); }, 1},
      {"an unreadable session and a clock that runs backwards",
       [](OneVersusOne& t) {
         note_session_game(t.env, std::nullopt);
         t.turn_with_tower(0.5);
       },
       2},
      {"the same game entered again", [](OneVersusOne& t) { note_session_game(t.env, 1); }, 1},
      {"an unreadable session", [](OneVersusOne& t) { note_session_game(t.env, std::nullopt); }, 1},
  };
  for (const auto& c : cases) {
    *env.game = {};
    set_match(3);
    const std::size_t before = reports();
    note_session_game(env, 1);
    turn_with_tower(300.5);
    c.between_games(*this);
    turn_with_tower(300.7);
    EXPECT_EQ(reports() - before, c.reports) << c.name;
  }
}

// Sound form: a game whose session could not be read is reported under no
// game id, so one such game's accepted report never stands for another's.
// The client's game id 0 (it has no game) is as unknown.
TEST_F(OneVersusOne, GamesOfAnUnreadableSessionAreEachReported) {
  for (const std::optional<std::uint64_t> session : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0)}) {
    SCOPED_TRACE(session ? "game id 0" : "no game id");
    *env.game = {};
    set_match(5);
    const std::size_t before = reports();
    const auto submitted_before = std::ranges::count(event_names(), "lcu:result-submitted");
    note_session_game(env, session);
    turn_with_tower(300.5);
    // The next game: its session is not read either; its clock starts again.
    note_session_game(env, session);
    turn_with_tower(0.5);
    turn_with_tower(300.5);
    EXPECT_EQ(reports() - before, 2u);
    EXPECT_EQ(std::ranges::count(event_names(), "lcu:result-submitted") - submitted_before, 2);
    state->read([](const AppState& s) { EXPECT_TRUE(s.one_v_one_games.empty()); });
  }
}

// Sound form: a game whose id could not be read is known again after a
// restart by its live clock, kept with the results: a program restarted in
// it reports nothing again (also when its session can be read by then); a
// program restarted in a later game (whose clock is behind where the reported
// game would be) reports that one.
TEST_F(OneVersusOne, ARestartInAGameWithoutAnIdDoesNotReportItAgain) {
  using namespace std::chrono_literals;
  const struct {
    const char* name;
    std::chrono::seconds down;
    std::optional<std::uint64_t> session_after;
    double clock_after;
    std::size_t reports;
  } cases[] = {
      {"the same game", 30s, std::nullopt, 330.5, 1},
      {"the same game, its clock lagging", 30s, std::nullopt, 318.5, 1},
      {"the same game, its session readable now", 30s, 44, 330.5, 1},
      {"a later game past the report's clock", 600s, std::nullopt, 400.5, 2},
      {"a game 40 s behind where the reported one would be", 100s, std::nullopt, 360.5, 2},
      {"a later game just started", 600s, std::nullopt, 5.5, 2},
  };
  const UtcTime start = UtcTime(std::chrono::sys_days(std::chrono::year{2026} / 12 / 15).time_since_epoch());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_match(3);
    *env.game = {};
    clock.set(start);
    const std::size_t before = reports();
    note_session_game(env, std::nullopt);
    turn_with_tower(300.5);
    ASSERT_EQ(reports() - before, 1u);

    // The program restarts: what it kept comes back from its file, and the
    // page sets the match again.
    const std::string kept = serialize_saved_results(state->read([](const AppState& s) { return saved_part_of(s); }));
    state->write([&](AppState& s) {
      s = AppState{};
      auto saved = parse_saved_results(kept);
      ASSERT_TRUE(saved);
      restore_saved_results(s, std::move(*saved));
      s.active_1v1_match->auth_token = Secret("bearer-v");
      learn_backend_token(s, match_token_key("v-1"), Secret("bearer-v"));
    });
    *env.game = {};
    clock.set(start + c.down);
    note_session_game(env, c.session_after);
    turn_with_tower(c.clock_after);
    turn_with_tower(c.clock_after + 1.0);
    EXPECT_EQ(reports() - before, c.reports);
  }
}

// Where a game's result goes is recorded when the game is entered: the first
// record of a game stays, another game makes its own, and a session whose
// game id could not be read records nothing.
TEST_F(OneVersusOne, EnteringAGameRecordsWhereItsResultGoes) {
  const auto target = [this] {
    return state->read([](const AppState& s) {
      return s.game_target ? std::optional(std::pair{s.game_target->game_id, s.game_target->match->match_id})
                           : std::nullopt;
    });
  };
  const auto set_bracket_match = [this](std::string id) {
    state->write([&](AppState& s) { s.active_match = ActiveMatch{id, "t-1", Secret("tok"), backend.base_url(), 3}; });
  };
  set_bracket_match("m-1");
  note_session_game(env, std::nullopt);
  EXPECT_EQ(target(), std::nullopt);
  note_session_game(env, 5);
  EXPECT_EQ(target(), std::pair(std::uint64_t{5}, std::string("m-1")));
  set_bracket_match("m-2");
  note_session_game(env, 5);
  note_session_game(env, std::nullopt);
  EXPECT_EQ(target(), std::pair(std::uint64_t{5}, std::string("m-1")));
  note_session_game(env, 6);
  EXPECT_EQ(target(), std::pair(std::uint64_t{6}, std::string("m-2")));
}

// The series is closed only for the match that was reported: one the page
// set while the report was on its way stays.
TEST_F(OneVersusOne, ADecidedSeriesClearsOnlyTheReportedMatch) {
  set_match(1);
  backend.on_request([this](const test::BackendRequest& request) {
    if (request.path != kWinPath) return;
    state->write([](AppState& s) { s.active_1v1_match->match_id = "v-2"; });
  });
  turn_with_tower(300.5);
  EXPECT_EQ(std::ranges::count(event_names(), "lcu:series-complete"), 1);
  state->read([](const AppState& s) {
    ASSERT_TRUE(s.active_1v1_match);
    EXPECT_EQ(s.active_1v1_match->match_id, "v-2");
  });
}

}  // namespace
}  // namespace fairwind
