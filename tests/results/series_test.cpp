/*
 * Checks the series rule and series counting against small case tables. series_decided judges a
 * best-of series settled once either side has won more than half its games. count_series tallies
 * wins and losses from recorded game results, and series_score does the same tally with one more
 * game outcome added.
 */
#include <gtest/gtest.h>

#include "results/series.hpp"

namespace fairwind {
namespace {

// Each row is wins, losses, best_of and the expected verdict. In a Bo3, 2:1 is decided because 2
// of 3 is more than half, but 1:1 is not. In a Bo2, 1:0 is exactly half, so it is undecided. With
// best_of 0, a single recorded game already decides the series.
TEST(SeriesRule, DecidedWhenASideHasMoreThanHalf) {
  const struct {
    std::uint32_t wins, losses, best_of;
    bool decided;
  } cases[] = {
      {0, 1, 0, true},  {1, 0, 1, true},  {0, 1, 1, true},  {1, 0, 2, false}, {1, 1, 2, false},
      {2, 0, 2, true},  {1, 0, 3, false}, {1, 1, 3, false}, {2, 1, 3, true},  {0, 2, 3, true},
      {2, 2, 5, false}, {3, 0, 5, true},  {2, 3, 5, true},  {0, 0, 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(series_decided(c.wins, c.losses, c.best_of), c.decided)
        << c.wins << ":" << c.losses << " Bo" << c.best_of;
}

// The page's score and the watcher's next-game score count the same way.
TEST(SeriesScore, CountsWinsAndLossesAndAddsTheNewGame) {
  // Default games count as losses. Setting win on the first and third gives 2:1, and series_score
  // adds the Loss as a fourth game, giving 2:2.
  std::vector<MatchResult> games(3);
  games[0].win = true;
  games[2].win = true;
  const auto counted = count_series(games);
  EXPECT_EQ(counted.wins, 2u);
  EXPECT_EQ(counted.losses, 1u);
  const auto next = series_score(games, GameOutcome::Loss);
  EXPECT_EQ(next.wins, 2u);
  EXPECT_EQ(next.losses, 2u);
  // An empty list counts zero on both sides.
  EXPECT_EQ(count_series({}).wins + count_series({}).losses, 0u);
}

}  // namespace
}  // namespace fairwind
