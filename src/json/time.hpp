// UTC time stamps in RFC 3339: seconds always, then a fraction of 0, 3, 6 or
// 9 digits, as few as the nanoseconds allow, then the zone.
#pragma once

#include <string>

#include "state/records.hpp"

namespace fairwind::json {

enum class UtcZone {
  Z,           // 2025-03-01T18:04:05.005Z
  PlusOffset,  // 2025-03-01T18:04:05.005+00:00
};

std::string format_rfc3339(UtcTime time, UtcZone zone);

}  // namespace fairwind::json
