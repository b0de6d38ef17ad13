// Parsing JSON that comes from outside the program. nlohmann's parser keeps
// no recursion, but copying or writing a value recurses once per nesting
// level, so a small body nested a hundred thousand levels deep would end the
// program on a stack overflow. Values deeper than this are refused while
// parsing, before anything copies them.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace fairwind {

inline constexpr std::size_t kMaxJsonNesting = 256;

struct JsonTooDeep : std::runtime_error {
  JsonTooDeep();
};

// Like nlohmann::json::parse(text): throws nlohmann's exceptions for bad
// JSON, and JsonTooDeep for a value nested deeper than `max_nesting`.
nlohmann::json parse_json_bounded(std::string_view text, std::size_t max_nesting = kMaxJsonNesting);

// Like nlohmann::json::parse(text, nullptr, false): a discarded value for bad
// or too deeply nested JSON.
nlohmann::json parse_json_bounded_or_discard(std::string_view text, std::size_t max_nesting = kMaxJsonNesting);

}  // namespace fairwind
