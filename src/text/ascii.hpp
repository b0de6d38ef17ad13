// Case rules for the program's own ASCII names (schemes, hosts, log levels,
// header names, player names): only A to Z change, every other byte, UTF-8
// included, stays as it is, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view text);

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace fairwind
