// Outside text shown inside a log record.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fairwind {

// The text between double quotes with backslashes, quotes and control
// characters escaped, the form a path takes in a log record; bytes that are
// not UTF-8 are written \xNN.
std::string debug_quoted(std::string_view text);

// ["a", "b \"c\""]: a list of outside texts, each quoted by debug_quoted.
[[nodiscard]] std::string debug_list(std::span<const std::string> texts);

}  // namespace fairwind
