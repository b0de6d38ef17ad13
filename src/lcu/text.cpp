/*
 * Checks, trims, repairs and quotes UTF-8 text, each by walking the bytes through decode_at, so
 * all four share one notion of a well-formed code point. A malformed byte stops the trim, becomes
 * U+FFFD in the lossy copy and becomes \xNN in the quoted form.
 */
#include "lcu/text.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <optional>

namespace fairwind {

namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Decodes the code point that starts at `at`; nothing for a malformed one.
std::optional<Decoded> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte sets the length and keeps its payload bits, and min is the smallest code point
  // that length may carry, so overlong forms fail below. Continuation bytes and bytes 0xF8 to 0xFF
  // give nothing as a lead.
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
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so é with length 2;
    // C0 80 gives 0 and is refused as overlong.
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

bool is_unicode_whitespace(char32_t cp) {
  // The code points of Unicode's White_Space property.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto decoded = decode_at(text, begin);
    if (!decoded || !is_unicode_whitespace(decoded->code_point)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // The last code point starts at most three bytes before the end.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The code point found must end exactly at `end`, or a malformed tail stops the trim; `start >
    // begin` keeps the walk out of the trimmed front. Example: 61 C2 A0 steps back from A0 to C2,
    // reads U+00A0 of length 2 ending at 3, and leaves "a".
    const auto decoded = decode_at(text, start);
    if (!decoded || start + decoded->length != end || !is_unicode_whitespace(decoded->code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string to_utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  for (std::size_t at = 0; at < bytes.size();) {
    if (const auto decoded = decode_at(bytes, at)) {
      out.append(bytes.substr(at, decoded->length));
      at += decoded->length;
    } else {
      out += "\xEF\xBF\xBD";
      // Each failing position advances one byte, so a cut-short E2 82 yields two U+FFFD.
      ++at;
    }
  }
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_at(text, at);
    if (!decoded) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    const char32_t cp = decoded->code_point;
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          out.append(text.substr(at, decoded->length));
        }
    }
    at += decoded->length;
  }
  out += '"';
  return out;
}

}  // namespace fairwind
