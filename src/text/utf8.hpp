// UTF-8 as every part of the program reads it: well-formed means no stray or
// missing continuation bytes, no overlong forms, no surrogates and nothing
// above U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind {

// U+FFFD, which stands for bytes that are not UTF-8.
inline constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // in bytes, 1 to 4
};

// The character whose first byte is text[at] (at < text.size()); nothing when
// the bytes there are not a well-formed sequence.
[[nodiscard]] std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8 text, each byte of a malformed sequence replaced by
// U+FFFD, so that a peer's answer can go into an error text or a JSON string.
std::string to_utf8_lossy(std::string_view bytes);

// Removes Unicode white space (line ends, no-break and ideographic spaces
// included) from both ends. Bytes that are not valid UTF-8 stop the trim.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace fairwind
