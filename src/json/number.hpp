// Floats as the pages and the back end expect them: the shortest digits that
// read back to the same value, plain decimal with a ".0" kept on whole values
// between 1e-5 and 1e16, exponent form without "+" or leading zeros outside
// that range, and null for NaN and the infinities.
#pragma once

#include <string>

namespace fairwind::json {

void append_double(std::string& out, double value);
std::string format_double(double value);

}  // namespace fairwind::json
