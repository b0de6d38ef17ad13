/*
 * Pins the exact bytes the JSON writers produce: the text of a double, the order and escaping of
 * an object's members, the replacement of bytes that are not UTF-8, and RFC 3339 times. Each test
 * is a table of inputs and the expected text, compared whole.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "json/number.hpp"
#include "json/time.hpp"
#include "json/writer.hpp"

namespace fairwind {
namespace {

using namespace std::chrono;

// One double and the exact text format_double must give for it.
struct FloatCase {
  double value;
  const char* text;
};

// The table shows the rules: an integral value keeps ".0", plain decimals run from 1e-5 up to
// below 1e16 and exponent form lies outside that, digits are the shortest that read back as the
// same double (0.1, not its full binary expansion), and NaN and both infinities become null.
TEST(JsonNumber, FollowsTheFloatRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const FloatCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1834.0, "1834.0"},
      {1834.5, "1834.5"},
      {0.5, "0.5"},
      {-2.25, "-2.25"},
      {500.5, "500.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {-1e16, "-1e16"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {nan, "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  // The expected text also labels a failure.
  for (const auto& c : cases) EXPECT_EQ(json::format_double(c.value), c.text) << c.text;
}

// Members come out sorted by the bytes of their keys, so uppercase "B" precedes "a"; doubles take
// format_double's form ("1e16", "1834.0") while integers, up to the largest unsigned 64-bit one,
// are written as they are.
TEST(JsonWriter, WritesRunTimeObjectsInByteOrderWithOwnNumbers) {
  const nlohmann::json value = {{"b", 1e16},
                                {"a", nlohmann::json::array({1834.0, -3, 18446744073709551615ull, nullptr})},
                                {"B", "x\"\\\n\t\x01/é"},
                                {"c", {{"z", true}, {"y", false}}}};
  EXPECT_EQ(json::to_text(value), R"({"B":"x\"\\\n\t\u0001/é","a":[1834.0,-3,18446744073709551615,null],"b":1e16,)"
                                  R"("c":{"y":false,"z":true}})");
}

// The cases pin how many replacement characters a bad sequence gives: one for a cut-off lead byte,
// one per byte of an overlong or surrogate form; DEL stays unescaped.
TEST(JsonWriter, ReplacesBytesThatAreNotUtf8) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"ok", "\"ok\""},
      {"\xff", "\"\xEF\xBF\xBD\""},
      {"a\xC3", "\"a\xEF\xBF\xBD\""},                                // truncated sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF0\x9F\x8E\xAE", "\"\xF0\x9F\x8E\xAE\""},
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    std::string out;
    // Appends to out, quotes included.
    json::append_string(out, c.input);
    EXPECT_EQ(out, c.expected);
  }
}

// A UTC time from calendar fields plus a nanosecond part.
UtcTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long nanos) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{nanos};
}

// A zero fraction is left out; otherwise it takes 3, 6 or 9 digits, the fewest that hold the
// nanoseconds exactly: 123000 ns needs 6, 123456700 needs 9.
TEST(JsonTime, PicksTheFractionWidthFromTheNanoseconds) {
  const struct {
    long long nanos;
    const char* z;
  } cases[] = {
      {0, "2025-03-01T18:04:05Z"},
      {5'000'000, "2025-03-01T18:04:05.005Z"},
      {123'000, "2025-03-01T18:04:05.000123Z"},
      {123'456'700, "2025-03-01T18:04:05.123456700Z"},
      {100, "2025-03-01T18:04:05.000000100Z"},
      {999'999'999, "2025-03-01T18:04:05.999999999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::format_rfc3339(at(2025, 3, 1, 18, 4, 5, c.nanos), json::UtcZone::Z), c.z);
  }
  // PlusOffset writes the zone as +00:00 where Z would stand.
  EXPECT_EQ(json::format_rfc3339(at(2025, 3, 1, 18, 4, 5, 5'000'000), json::UtcZone::PlusOffset),
            "2025-03-01T18:04:05.005+00:00");
  // Before 1970 the second and its fraction still count forwards.
  EXPECT_EQ(json::format_rfc3339(at(1969, 12, 31, 23, 59, 59, 500'000'000), json::UtcZone::Z),
            "1969-12-31T23:59:59.500Z");
}

}  // namespace
}  // namespace fairwind
