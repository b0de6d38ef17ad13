/*
 * Turns nlohmann::json values into compact JSON text by walking them recursively. append_value
 * switches on each value's type and writes scalars directly, with floats going through
 * append_double. It recurses into arrays and objects, and sends every string and every object key
 * through append_string. append_string escapes ASCII by hand and copies each valid UTF-8 sequence
 * whole. to_text starts from an empty string and runs append_value over it.
 */
#include "json/writer.hpp"

#include <cstdint>

#include "json/number.hpp"
#include "text/utf8.hpp"

namespace fairwind::json {

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A valid sequence starting at i is copied unchanged. A byte that starts none gets one
      // replacement character, and the scan resumes at the very next byte, so each rejected byte
      // yields its own U+FFFD.
      if (const auto decoded = decode_utf8(text, i)) {
        out.append(text, i, decoded->length);
        i += decoded->length;
      } else {
        out += kUtf8ReplacementCharacter;
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    ++i;
  }
  out.push_back('"');
}

void append_value(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
    // Binary and discarded values have no JSON text, so they come out as null rather than being
    // skipped, which keeps arrays and objects well formed.
    case Type::binary: out += "null"; break;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Type::number_integer: out += std::to_string(value.get<std::int64_t>()); break;
    case Type::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); break;
    case Type::number_float: append_double(out, value.get<double>()); break;
    case Type::string: append_string(out, value.get_ref<const std::string&>()); break;
    case Type::array: {
      out.push_back('[');
      // The comma goes before every element but the first, so an empty array gives [].
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, element);
      }
      out.push_back(']');
      break;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, key);
        out.push_back(':');
        append_value(out, member);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_text(const nlohmann::json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace fairwind::json
