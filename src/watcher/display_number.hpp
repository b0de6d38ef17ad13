// How numbers appear in the watcher's log lines.
#pragma once

#include <string>

namespace fairwind {

// The shortest decimal text that reads back as the same number, without an
// exponent; whole values without a decimal point ("1", "65", "0.5",
// "1000000000000000000000"). NaN reads "NaN", the infinities "inf" and "-inf".
[[nodiscard]] std::string display_number(double value);

}  // namespace fairwind
