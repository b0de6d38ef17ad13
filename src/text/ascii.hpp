// Case rules for the program's own ASCII names (schemes, hosts, log levels,
// header names, player names): only A to Z change, every other byte, UTF-8
// included, stays as it is, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a hexadecimal digit (either case); -1 for any other byte.
constexpr int ascii_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string ascii_lowered(std::string_view text);

// `text` with every "%" and two hexadecimal digits turned into the byte they
// stand for; a "%" without two digits after it stays as it is.
std::string percent_decoded(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace fairwind
