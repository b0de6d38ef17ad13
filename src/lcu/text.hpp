// Text rules the League client's files and answers are read with.
#pragma once

#include <string>
#include <string_view>

namespace fairwind {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes Unicode white space (line ends, no-break and ideographic spaces
// included) from both ends. Bytes that are not valid UTF-8 stop the trim.
std::string_view trim_unicode_whitespace(std::string_view text);

// The bytes as UTF-8 text, each malformed sequence replaced by U+FFFD, so
// that a peer's answer can go into an error text or a JSON string.
std::string to_utf8_lossy(std::string_view bytes);

// The text between double quotes with backslashes, quotes and control
// characters escaped, the form a path takes in a log record; bytes that are
// not UTF-8 are written \xNN.
std::string debug_quoted(std::string_view text);

}  // namespace fairwind
