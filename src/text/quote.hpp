// Outside text shown inside a log record.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

// The text between double quotes with backslashes, quotes and control
// characters escaped, the form a path takes in a log record; bytes that are
// not UTF-8 are written \xNN.
std::string debug_quoted(std::string_view text);

}  // namespace fairwind
