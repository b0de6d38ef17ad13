/*
 * Formats values for log lines: display_number writes a double in fixed notation, or names NaN and
 * the infinities, and debug_list wraps the debug_quoted texts in brackets with ", " between them.
 */
#include "lcu/display_text.hpp"

#include <charconv>
#include <cmath>

#include "lcu/text.hpp"

namespace fairwind {

std::string display_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // The largest double written out in full has 309 digits.
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // A failed conversion gives the empty text, not an error.
  return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

std::string debug_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace fairwind
