/*
 * Writes a double as JSON text. std::to_chars gives the shortest scientific digits, which are
 * split into a digit string and a decimal exponent. These are then laid out as plain decimal or as
 * mantissa and exponent, depending on the magnitude.
 */
#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fairwind::json {

namespace {

// Shortest round-trip digits of a finite, non-zero, positive value, and the
// decimal exponent of its first digit: value = 0.d1d2d3... * 10^(exp10 + 1).
struct Digits {
  std::string digits;
  int exp10 = 0;
};

Digits shortest_digits(double value) {
  char buffer[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double:
  // 1250 becomes "1.25e+03", which leaves digits "125" and exp10 3.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view text(buffer, ec == std::errc{} ? static_cast<std::size_t>(end - buffer) : 0);
  Digits result;
  const auto e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') result.digits.push_back(c);
  while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
  result.exp10 = std::atoi(std::string(text.substr(e + 1)).c_str());
  return result;
}

}  // namespace

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  value = std::fabs(value);
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  const auto [digits, exp10] = shortest_digits(value);
  const int count = static_cast<int>(digits.size());
  // For 0.00125 (digits "125", exp10 -3) the first branch writes "0.00125". For 1250 (exp10 3) the
  // second writes "1250.0". For 12.5 (exp10 1) the third splits the digits into "12.5".
  if (value >= 1e-5 && value < 1e16) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    } else if (exp10 + 1 >= count) {
      out += digits;
      out.append(static_cast<std::size_t>(exp10 + 1 - count), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(exp10 + 1));
      out.push_back('.');
      out.append(digits, static_cast<std::size_t>(exp10 + 1));
    }
    return;
  }
  out.push_back(digits[0]);
  if (count > 1) {
    out.push_back('.');
    out.append(digits, 1);
  }
  out.push_back('e');
  out += std::to_string(exp10);
}

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

}  // namespace fairwind::json
