/*
 * Tests the end-of-game handler. Given a stats block, it picks out the local player, builds a
 * MatchResult, emits one "lcu:match-result" event, and stores the result both as pending match
 * data and in the series results. The local player is chosen by the player's mark first, then by
 * an account id asked from the client only when needed, then by a name compared in any ASCII case.
 * The tests also cover the guards that skip a block, the replacing of an older pending game, and
 * the clearing of pending data once the outbox delivers a scrim result. Table cases build their
 * own shell and state so that events and results cannot leak from one case into the next.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_shell.hpp"
#include "results/match_result.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "watcher/end_of_game.hpp"
#include "watcher/outbox_delivery.hpp"
#include "watcher/time_fakes.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;

// Every player scores 2/3/4, so each expected KDA is {2, 3, 4}. The mark and the account id stay
// empty unless a case passes them.
EogPlayer player(std::string name, std::string champion, std::optional<bool> local = {},
                 std::optional<std::string> puuid = {}) {
  return {std::move(name), std::move(champion), 2, 3, 4, local, std::move(puuid)};
}

// Game id 42, mode "CLASSIC" and length 1834.0 are the defaults that the expected results and log
// lines reuse.
EogStatsBlock block_with(std::vector<EogTeam> teams, std::uint64_t id = 42) {
  return {id, "CLASSIC", 1834.0, std::move(teams)};
}

class EndOfGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler matches players by name against this summoner name; the "no summoner name" case
    // resets it to reach the error guard.
    state->write([](AppState& s) { s.summoner_name = "Me#EUW"; });
  }

  // Keeps only records at the watcher's target, so lines logged elsewhere cannot break the exact
  // comparisons.
  std::vector<std::string> watcher_lines() const {
    std::vector<std::string> out;
    for (auto& r : log.records())
      if (r.target == kWatcherTarget) out.push_back(r.message);
    return out;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (auto& e : shell.events()) out.push_back(e.name);
    return out;
  }

  HeadlessShell shell;
  SharedStateHandle state = make_shared_state();
  // The instant carries a remainder of 123 microseconds, which the timestamp check later expects
  // to survive as ".000123Z".
  test::FixedClock clock{sys_days{year{2025} / 3 / 1} + hours{18} + nanoseconds{123'000}};
  WatcherEnv env{shell, state, clock, {}};
  // Records from debug level up, so the debug lines that explain skipped blocks are captured.
  test::CapturedLog log{"debug"};
};

// Worked example for "the mark wins": Zed on team 100 matches the name first, but Ahri on team 200
// is marked. The result is therefore Ahri, and the win flag is false because it comes from team
// 200.
TEST_F(EndOfGame, FindsTheLocalPlayer) {
  const struct {
    const char* why;
    EogStatsBlock block;
    std::optional<std::string> champion;  // of the local player; none: no result
    bool win = false;
    std::optional<std::string> current_puuid = {};
    int puuid_asks = 0;  // how often the client is asked for the current puuid
  } cases[] = {
      {"marked player with another name",
       block_with({{100, false, {player("Someone", "Zed"), player("Other", "Lux", true)}},
                   {200, true, {player("Me#EUW", "Ahri")}}}),
       "Lux", false},
      {"name differing in ASCII case only",
       block_with({{100, false, {player("x", "Zed")}}, {200, true, {player("me#euw", "Ahri")}}}), "Ahri", true},
      {"first name match in block order",
       block_with(
           {{100, true, {player("ME#EUW", "Zed"), player("Me#EUW", "Lux")}}, {200, false, {player("x", "Ahri")}}}),
       "Zed", true},
      {"the mark wins over an earlier name match",
       block_with({{100, true, {player("ME#EUW", "Zed"), player("Me#EUW", "Lux")}},
                   {200, false, {player("x", "Ahri", true)}}}),
       "Ahri", false},
      {"a block that marks players but not this one names nobody",
       block_with({{100, true, {player("Me#EUW", "Zed", false), player("x", "Lux")}}}), std::nullopt},
      {"the account id when nobody is marked",
       block_with(
           {{100, true, {player("Me#EUW", "Zed", {}, "p-other")}}, {200, false, {player("anon", "Lux", {}, "p-me")}}}),
       "Lux", false, "p-me", 1},
      {"the name when the account id matches nobody",
       block_with({{100, true, {player("Me#EUW", "Zed", {}, "p-other")}}}), "Zed", true, "p-me", 1},
      {"the name when the client gives no account id",
       block_with({{100, true, {player("Me#EUW", "Zed", {}, "p-other")}}}), "Zed", true, std::nullopt, 1},
      {"no account ids in the block: the client is not asked", block_with({{100, true, {player("Me#EUW", "Zed")}}}),
       "Zed", true, "p-me", 0},
      {"the mark: the client is not asked",
       block_with({{100, true, {player("Me#EUW", "Zed", {}, "p-me"), player("x", "Lux", true, "p-x")}}}), "Lux", true,
       "p-me", 0},
      {"nobody matches", block_with({{100, true, {player("Someone", "Zed")}}}), std::nullopt},
      {"no teams", block_with({}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HeadlessShell events;
    auto fresh = make_shared_state();
    fresh->write([](AppState& s) { s.summoner_name = "Me#EUW"; });
    int asks = 0;
    // The callback counts the puuid requests. Going by the table, the client is asked once only
    // when nobody is marked and the block carries account ids.
    handle_eog_block({events, fresh, clock, {}}, c.block, [&] {
      ++asks;
      return c.current_puuid;
    });
    EXPECT_EQ(asks, c.puuid_asks);
    const auto emitted = events.events();
    // When no local player is found, nothing is emitted, and neither the pending match data nor
    // the series results are written.
    if (!c.champion) {
      EXPECT_TRUE(emitted.empty());
      fresh->read([](const AppState& s) {
        EXPECT_FALSE(s.match_data);
        EXPECT_TRUE(s.series_results.empty());
      });
      continue;
    }
    // A found player yields exactly one event, whose champion and win flag come from that player
    // and the player's team.
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].payload.at("championName"), *c.champion);
    EXPECT_EQ(emitted[0].payload.at("win"), c.win);
  }
}

TEST_F(EndOfGame, NewGameWithoutMatchOrScrimIsKeptPending) {
  // The game id exceeds 32 bits, so the payload, the text and the log line all check that it is
  // carried whole.
  const auto block = block_with(
      {{100, false, {player("a", "Zed"), player("Me#EUW", "Ahri")}}, {200, true, {player("b", "Lux")}}}, 7012345678);
  handle_eog_block(env, block);

  // The timestamp is the fixed clock's current time, and the players come from eog_players of the
  // same block, so only the handler's own choices are under test.
  MatchResult expected{7012345678, false, {2, 3, 4}, "CLASSIC", 1834.0, "Ahri", clock.now_utc(), eog_players(block)};
  const auto emitted = shell.events();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].name, "lcu:match-result");
  EXPECT_EQ(emitted[0].payload, match_result_to_value(expected));
  // Pages receive the record's own text: declaration order, "1834.0".
  EXPECT_EQ(emitted[0].text, serialize_match_result(expected));
  EXPECT_TRUE(emitted[0].text.starts_with(R"({"gameId":7012345678,"win":false,"kda":{"kills":2,)")) << emitted[0].text;
  EXPECT_EQ(emitted[0].payload.at("timestamp"), "2025-03-01T18:00:00.000123Z");
  EXPECT_EQ(watcher_lines(), std::vector<std::string>{"match result: game_id=7012345678, win=false, kda=2/3/4"});
  state->read([&](const AppState& s) {
    EXPECT_EQ(s.match_data, expected);
    EXPECT_EQ(s.series_results, std::vector<MatchResult>{expected});
  });

  // Later end-of-game turns of the same game only say why they skip it.
  log.clear();
  // The same block again finds game 7012345678 pending in match_data. It only logs why it skips,
  // so the event count stays at one.
  handle_eog_block(env, block);
  EXPECT_EQ(watcher_lines(), std::vector<std::string>{"game 7012345678 pending manual submit"});
  EXPECT_EQ(shell.events().size(), 1u);
}

TEST_F(EndOfGame, SkipsAndGuards) {
  const auto block = block_with({{100, true, {player("Me#EUW", "Ahri")}}});
  const struct {
    const char* why;
    std::function<void(AppState&)> prepare;
    std::optional<EogStatsBlock> block;
    log::Level level;
    std::string line;
  } cases[] = {
      {"no block", [](AppState&) {}, std::nullopt, log::Level::Debug, "eog stats not available yet"},
      {"already submitted",
       [](AppState& s) {
         // Submitted ids are stored as text, so game 42 is found as "42" among the other entries.
         s.submitted_game_ids = {"7", "42"};
       },
       block, log::Level::Debug, "game 42 already processed"},
      {"pending",
       [](AppState& s) {
         s.match_data.emplace();
         s.match_data->game_id = 42;
       },
       block, log::Level::Debug, "game 42 pending manual submit"},
      {"no summoner name", [](AppState& s) { s.summoner_name.reset(); }, block, log::Level::Error,
       "summoner name not available at end-of-game"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    HeadlessShell events;
    auto fresh = make_shared_state();
    fresh->write([&](AppState& s) {
      s.summoner_name = "Me#EUW";
      c.prepare(s);
    });
    // Takes a copy of the state before the call, so the check can prove that a skipped block
    // leaves match_data exactly as prepared.
    const AppState before = fresh->read([](const AppState& s) { return s; });
    log.clear();
    handle_eog_block({events, fresh, clock, {}}, c.block);
    EXPECT_TRUE(events.events().empty());
    // Every captured record is compared, at every target, so each skip must log exactly one line
    // at the listed level and nothing more.
    EXPECT_EQ(log.records(), (std::vector<test::CapturedRecord>{{c.level, std::string(kWatcherTarget), c.line}}));
    fresh->read([&](const AppState& s) {
      EXPECT_EQ(s.match_data, before.match_data);
      EXPECT_TRUE(s.series_results.empty());
    });
  }
}

TEST_F(EndOfGame, NewerGameReplacesThePendingOne) {
  handle_eog_block(env, block_with({{100, true, {player("Me#EUW", "Ahri")}}}, 1));
  // Game 2 arrives while game 1 is still pending.
  handle_eog_block(env, block_with({{100, false, {player("Me#EUW", "Zed")}}}, 2));
  state->read([](const AppState& s) {
    ASSERT_TRUE(s.match_data);
    EXPECT_EQ(s.match_data->game_id, 2u);
    // Sound form: the older game is kept behind it, not lost.
    ASSERT_EQ(s.older_pending.size(), 1u);
    EXPECT_EQ(s.older_pending[0].game_id, 1u);
    ASSERT_EQ(s.series_results.size(), 2u);
    EXPECT_EQ(s.series_results[0].game_id, 1u);
  });
}

TEST_F(EndOfGame, SubmittedGameIsNotKeptPending) {
  test::FakeBackend backend;
  backend.set_default_reply({200, "", "application/json", {}});
  // With an active scrim, the handler also queues the result on the outbox. The fake backend
  // answers 200 to every request, so delivery is accepted.
  state->write([&](AppState& s) { s.active_scrim = ActiveScrim{"s", Secret("t"), backend.base_url()}; });
  const auto block = block_with({{100, true, {player("Me#EUW", "Ahri")}}});
  handle_eog_block(env, block);
  // Pending until the outbox's sender has it accepted.
  state->read([](const AppState& s) { EXPECT_TRUE(s.match_data); });
  EXPECT_TRUE(env.outbox->holds_game(OutboxKind::ScrimResult, 42));
  // Delivery sends the queued result. Acceptance clears match_data and records "42" as submitted,
  // while the series result stays.
  test::deliver_outbox(env);
  state->read([](const AppState& s) {
    EXPECT_FALSE(s.match_data);
    EXPECT_EQ(s.series_results.size(), 1u);
    EXPECT_EQ(s.submitted_game_ids, std::vector<std::string>{"42"});
  });
  log.clear();
  handle_eog_block(env, block);
  EXPECT_EQ(watcher_lines(), std::vector<std::string>{"game 42 already processed"});
  // A single request in total: the repeated block is skipped as already processed, so nothing new
  // is queued or sent.
  EXPECT_EQ(backend.requests().size(), 1u);
}

}  // namespace
}  // namespace fairwind
