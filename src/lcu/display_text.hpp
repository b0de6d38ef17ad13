// How numbers and lists of names appear in the watcher's log lines.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fairwind {

// The shortest decimal text that reads back as the same number, without an
// exponent; whole values without a decimal point ("1", "65", "0.5",
// "1000000000000000000000"). NaN reads "NaN", the infinities "inf" and "-inf".
std::string display_number(double value);

// ["a", "b \"c\""]: each text quoted as debug_quoted does, so that no name
// can break or forge a log line.
std::string debug_list(std::span<const std::string> texts);

}  // namespace fairwind
