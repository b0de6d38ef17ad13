// JSON from outside the program read strictly, into a tree of its own: unlike
// nlohmann's DOM, the tree keeps every occurrence of a repeated member, so
// each record's reader decides what a repeated member means. Values nested
// deeper than kMaxJsonNesting are refused while parsing, which also bounds the
// recursion of destroying or converting the tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/bounded_parse.hpp"

namespace fairwind {

struct JsonNode {
  enum class Kind { null, boolean, signed_integer, unsigned_integer, floating, string, array, object };

  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t signed_integer = 0;  // integers written with a minus sign, "-0" included
  std::uint64_t unsigned_integer = 0;
  double floating = 0.0;  // numbers written with a fraction or an exponent, or too large for 64 bits
  std::string text;
  // An array's elements, or an object's member values in text order with
  // their names at the same index of `keys`. Two lists rather than one of
  // pairs, because a pair cannot hold a type that is still being defined.
  std::vector<JsonNode> elements;
  std::vector<std::string> keys;

  [[nodiscard]] bool is_integer() const { return kind == Kind::signed_integer || kind == Kind::unsigned_integer; }
  [[nodiscard]] bool is_number() const { return is_integer() || kind == Kind::floating; }
  // Any number as a double, the way nlohmann converts one.
  [[nodiscard]] double number() const;
  // nlohmann's names: "null", "boolean", "number", "string", "array", "object".
  [[nodiscard]] const char* type_name() const;
};

// One JSON value with nothing after it but white space. The error is the
// parser's own text, or JsonTooDeep's for a value nested too deeply.
[[nodiscard]] std::expected<JsonNode, std::string> read_json_strict(std::string_view text);

// What a record's member given twice in one object means. Members the record
// does not list are skipped however often they occur.
enum class DuplicateMembers { keep_last, refuse };

struct RecordError {
  enum class Kind { not_a_record, wrong_length, duplicate };
  Kind kind = Kind::not_a_record;
  std::size_t length = 0;  // wrong_length: the array's element count
  std::string_view name;   // duplicate: the member given twice
};

// The members of one record, null where not given: found by name in an
// object, or by position in an array of exactly `positional` elements (the
// record's declared members); names after those are read only from objects.
[[nodiscard]] std::expected<void, RecordError> find_record_members(const JsonNode& node,
                                                                   std::span<const std::string_view> names,
                                                                   std::size_t positional, DuplicateMembers duplicates,
                                                                   std::span<const JsonNode*> found);

template <std::size_t N>
[[nodiscard]] std::expected<std::array<const JsonNode*, N>, RecordError> record_members(
    const JsonNode& node, const std::array<std::string_view, N>& names, std::size_t positional,
    DuplicateMembers duplicates) {
  std::array<const JsonNode*, N> found{};
  if (auto status = find_record_members(node, names, positional, duplicates, found); !status)
    return std::unexpected(status.error());
  return found;
}

// The value as nlohmann's DOM would hold it: a repeated member keeps its last
// value.
[[nodiscard]] nlohmann::json to_nlohmann_json(const JsonNode& node);

}  // namespace fairwind
