// Writes one JSON object member by member, in the order the caller gives:
// the text form of records, whose members keep their declaration order. Texts
// and numbers follow the program's writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fairwind::json {

class ObjectWriter {
 public:
  ObjectWriter& text(std::string_view key, std::string_view value);
  // null when absent
  ObjectWriter& optional_text(std::string_view key, const std::optional<std::string>& value);
  ObjectWriter& boolean(std::string_view key, bool value);
  ObjectWriter& integer(std::string_view key, std::int64_t value);
  ObjectWriter& optional_integer(std::string_view key, const std::optional<std::uint64_t>& value);
  // A value already written as JSON text (an inner record, a list).
  ObjectWriter& raw(std::string_view key, std::string_view json_text);

  // The object's text; the writer is spent.
  std::string finish();

 private:
  void key(std::string_view name);
  std::string out_ = "{";
};

// [item, ...] with each item written by `write`.
template <typename List, typename Write>
std::string list_text(const List& items, Write write) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out.push_back(',');
    out += write(item);
  }
  out.push_back(']');
  return out;
}

}  // namespace fairwind::json
