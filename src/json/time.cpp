/*
 * Formats a UTC time point as RFC 3339 text, writing the fraction with as few digit groups as it
 * needs.
 */
#include "json/time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace fairwind::json {

std::string format_rfc3339(UtcTime time, UtcZone zone) {
  using namespace std::chrono;
  // floor rounds down even before 1970, so the remainder passed to hh_mm_ss stays within one day
  // and is never negative.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  const auto nanos = static_cast<long long>(clock.subseconds().count());

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // A remainder of 500,000,000 is written ".500", 2,000 is written ".000002", and 1,500 is written
  // ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += zone == UtcZone::Z ? "Z" : "+00:00";
  return out;
}

}  // namespace fairwind::json
