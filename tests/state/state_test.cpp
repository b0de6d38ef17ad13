/*
 * Checks SharedState, whose AppState the tests reach through read and write callbacks. The tests
 * cover the default contents, that values are copied in and out rather than shared, that a best_of
 * of zero is kept, that secrets format as redacted, and that concurrent readers never observe a
 * write half done. Static asserts establish at compile time that records carrying a secret cannot
 * be formatted.
 */
#include "state/shared_state.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fairwind {
namespace {

// Records holding a secret have no formatter, so no log call can show them whole.
static_assert(!fmt::is_formattable<LcuCredentials>::value);
static_assert(!fmt::is_formattable<ActiveMatch>::value);
static_assert(!fmt::is_formattable<ActiveScrim>::value);

TEST(AppStateTest, StartsEmptyExceptOverlayEnabled) {
  SharedState shared;
  shared.read([](const AppState& s) {
    EXPECT_FALSE(s.lcu_credentials);
    EXPECT_FALSE(s.match_data);
    EXPECT_FALSE(s.summoner_name);
    EXPECT_TRUE(s.submitted_game_ids.empty());
    EXPECT_FALSE(s.active_match);
    EXPECT_FALSE(s.active_scrim);
    EXPECT_TRUE(s.series_results.empty());
    EXPECT_FALSE(s.active_1v1_match);
    EXPECT_TRUE(s.win_condition_marks.empty());
    EXPECT_TRUE(s.overlay_players.empty());
    EXPECT_EQ(s.live_creep_score, 0u);
    EXPECT_EQ(s.live_kills, 0u);
    EXPECT_EQ(s.overlay_offset_x, 0);
    EXPECT_EQ(s.overlay_offset_y, 0);
    EXPECT_TRUE(s.overlay_enabled);
    EXPECT_FALSE(s.overlay_players_resolved);
    EXPECT_EQ(s.phase, GameflowPhase::None);
  });
}

TEST(AppStateTest, RecordsAreCopiedInAndOut) {
  SharedState shared;
  MatchResult result;
  result.game_id = 7;
  PlayerStats player;
  player.summoner_name = "A#1";
  result.players.push_back(player);
  shared.write([&](AppState& s) { s.match_data = result; });
  // Clearing the local after the write must not change the stored copy. Editing the copy read back
  // must not reach the state either.
  result.players.clear();

  auto copy = shared.read([](const AppState& s) { return s.match_data; });
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->players.size(), 1u);
  copy->players[0].summoner_name = "changed";
  EXPECT_EQ(shared.read([](const AppState& s) { return s.match_data->players[0].summoner_name; }), "A#1");
}

TEST(AppStateTest, ZeroBestOfIsKept) {
  ActiveMatch match{
      .match_id = "m", .tournament_id = "t", .auth_token = Secret("tok"), .backend_url = "u", .best_of = 0};
  SharedState shared;
  shared.write([&](AppState& s) { s.active_match = match; });
  // Zero is stored as given, not replaced by a default.
  EXPECT_EQ(shared.read([](const AppState& s) { return s.active_match->best_of; }), 0u);
}

TEST(AppStateTest, SecretsPrintRedacted) {
  const LcuCredentials credentials{Secret("hunter2"), 1234, 50000};
  // Only the Secret field prints as <redacted>, while pid and port print as numbers. expose()
  // still returns the raw text.
  const auto text = fmt::format("{} {} {}", credentials.password, credentials.pid, credentials.port);
  EXPECT_EQ(text, "<redacted> 1234 50000");
  EXPECT_EQ(credentials.password.expose(), "hunter2");
}

TEST(AppStateTest, ReadersNeverSeeAHalfWrittenChange) {
  // The writer keeps the two offsets equal in every section; a reader that saw
  // one changed without the other would have seen a torn update.
  SharedState shared;
  // done stops the readers once the writer finishes. torn counts every read in which the two
  // offsets differed.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        shared.read([&](const AppState& s) {
          if (s.overlay_offset_x != s.overlay_offset_y) torn.fetch_add(1);
        });
      }
    });
  }
  // 20000 writes give the readers many chances to overlap one, and each write sets both offsets to
  // the same i.
  for (int i = 1; i <= 20000; ++i) {
    shared.write([&](AppState& s) {
      s.overlay_offset_x = i;
      s.overlay_offset_y = i;
    });
  }
  done = true;
  for (auto& t : readers) t.join();
  // Joining first means every read has finished before the count is checked.
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace fairwind
