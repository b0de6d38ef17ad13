/*
 * Decodes and checks UTF-8 one character at a time. decode_utf8 is the single decoder: validation,
 * lossy repair and trimming all step through the text by the length it reports, so they agree on
 * what is well-formed.
 */
#include "text/utf8.hpp"

namespace fairwind {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool is_unicode_whitespace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

std::optional<Utf8Char> decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte's prefix fixes the length and keeps the payload bits. min is the smallest code
  // point that length may carry. A continuation byte, or 0xF8 and above, used as a lead falls
  // through to nullopt.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(at + i);
    if (!is_continuation(next)) return std::nullopt;
    cp = (cp << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, such as C0 80, which decodes to 0 and is below min 0x80. Also rejects
  // the leads F5 to F7, which reach past U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, length};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8(text, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  // Valid input is copied unchanged, and only malformed input pays for the walk, in which each bad
  // byte grows to the three bytes of U+FFFD.
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t at = 0; at < bytes.size();) {
    if (const auto decoded = decode_utf8(bytes, at)) {
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      out += kUtf8ReplacementCharacter;
      ++at;
    }
  }
  return out;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_utf8(text, begin);
    if (!decoded || !is_unicode_whitespace(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last code point starts at most three bytes before the end.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    const auto decoded = decode_utf8(text, start);
    // A well-formed run that does not end exactly at end, such as one left by a stray continuation
    // byte, stops the trim. For "a" followed by U+3000 (E3 80 80), start steps back to the E3 at
    // index 1, and end becomes 1.
    if (!decoded || start + decoded->length != end || !is_unicode_whitespace(decoded->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace fairwind
