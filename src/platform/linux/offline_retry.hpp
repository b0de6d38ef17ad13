// How often a window whose page did not load tries again: after a short
// pause first, each pause twice the one before, never longer than the
// longest, so a back end that comes back is found soon without being flooded.
#pragma once

#include <algorithm>
#include <chrono>

namespace fairwind {

struct OfflineRetry {
  std::chrono::milliseconds first{1000};
  std::chrono::milliseconds longest{30000};

  // The pause before retry number `attempt` (0 for the first).
  [[nodiscard]] constexpr std::chrono::milliseconds pause(unsigned attempt) const {
    auto pause = first;
    for (unsigned i = 0; i < attempt && pause < longest; ++i) pause *= 2;
    return std::min(pause, longest);
  }
};

}  // namespace fairwind
