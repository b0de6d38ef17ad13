/*
 * Checks OfflineRetry's pause: one second at attempt 0, doubling per attempt, capped at thirty
 * seconds, with a custom start and cap honoured.
 */
#include "platform/linux/offline_retry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace fairwind {
namespace {

using std::chrono::milliseconds;

TEST(OfflineRetryTest, PausesDoubleUpToThirtySecondsAndStayThere) {
  const OfflineRetry retry;
  std::vector<long long> pauses;
  for (unsigned attempt = 0; attempt < 8; ++attempt) pauses.push_back(retry.pause(attempt).count());
  EXPECT_EQ(pauses, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  EXPECT_EQ(retry.pause(1'000'000), milliseconds(30000));
  // With a 50 ms start, attempt 2 would be 200 ms, so the 120 ms cap is what comes back.
  EXPECT_EQ((OfflineRetry{milliseconds(50), milliseconds(120)}.pause(2)), milliseconds(120));
}

}  // namespace
}  // namespace fairwind
