/*
 * Renders outside text for a log record one UTF-8 character at a time. A malformed byte becomes
 * \xNN and the walk moves on by one byte only, so one bad byte cannot swallow the character after
 * it. Common controls get named escapes, and well-formed characters are copied as their own bytes.
 */
#include "text/quote.hpp"

#include <fmt/format.h>

#include <cstdint>

#include "text/utf8.hpp"

namespace fairwind {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto decoded = decode_utf8(text, at);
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

std::string debug_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(texts[i]);
  }
  out += ']';
  return out;
}

}  // namespace fairwind
