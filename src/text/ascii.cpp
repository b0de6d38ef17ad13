/*
 * Byte-wise helpers built on the ASCII rules of ascii.hpp: they lower a copy, decode percent
 * escapes and compare text without regard to case.
 */
#include "text/ascii.hpp"

#include <algorithm>

namespace fairwind {

std::string ascii_lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ascii_lower);
  return out;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // high stays -1 unless a "%" has two more bytes after it. For "%2F", high is 2 and low is 15,
    // which give byte 47, and i then skips both digits.
    const int high = text[i] == '%' && i + 2 < text.size() ? ascii_hex_digit(text[i + 1]) : -1;
    const int low = high >= 0 ? ascii_hex_digit(text[i + 2]) : -1;
    if (low < 0) {
      out.push_back(text[i]);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

}  // namespace fairwind
