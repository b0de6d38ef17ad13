#include <gtest/gtest.h>

#include "results/series.hpp"

namespace fairwind {
namespace {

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

}  // namespace
}  // namespace fairwind
