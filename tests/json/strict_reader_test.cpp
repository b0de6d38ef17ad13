/*
 * Tests read_json_strict, which reads exactly one JSON value into a JsonNode tree and refuses
 * trailing values, trailing commas, bad UTF-8, number overflow and nesting past kMaxJsonNesting.
 * It then tests record_members, which picks listed members from an object, or the leading ones by
 * position from an array, and to_nlohmann_json. The cases also pin which numeric kind each number
 * becomes and the error texts that come through from nlohmann's parser.
 */
#include "json/strict_reader.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fairwind {
namespace {

using Kind = JsonNode::Kind;

// nested(3) is "[[[]]]".
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Each text is read once; a case with a check must come back and pass it, and a case without one
// must be refused.
TEST(StrictJsonReader, ParsesOneValueIntoTheTree) {
  struct Case {
    std::string text;
    std::function<void(const JsonNode&)> check;  // null: refused
  };
  const Case cases[] = {
      {" null ", [](const JsonNode& n) { EXPECT_EQ(n.kind, Kind::null); }},
      {"true", [](const JsonNode& n) { EXPECT_TRUE(n.boolean); }},
      {"18446744073709551615",
       [](const JsonNode& n) {
         // The largest uint64 stays an exact unsigned integer rather than a double.
         EXPECT_EQ(n.kind, Kind::unsigned_integer);
         EXPECT_EQ(n.unsigned_integer, 18446744073709551615u);
       }},
      // Written with a minus sign: signed, even when the value is zero.
      {"-0",
       [](const JsonNode& n) {
         EXPECT_EQ(n.kind, Kind::signed_integer);
         EXPECT_EQ(n.signed_integer, 0);
       }},
      {"-9223372036854775808", [](const JsonNode& n) { EXPECT_EQ(n.signed_integer, INT64_MIN); }},
      {"18446744073709551616",
       [](const JsonNode& n) {
         // One past uint64's range becomes a double, here 2^64 exactly.
         EXPECT_EQ(n.kind, Kind::floating);
         EXPECT_EQ(n.number(), 18446744073709551616.0);
       }},
      {"1e1", [](const JsonNode& n) { EXPECT_EQ(n.kind, Kind::floating); }},
      {"12.0", [](const JsonNode& n) { EXPECT_FALSE(n.is_integer()); }},
      {R"("a\u00e9\n")", [](const JsonNode& n) { EXPECT_EQ(n.text, "a\u00e9\n"); }},
      // Every occurrence of a repeated member is kept, in text order.
      {R"({"b":1,"a":[true,null],"b":"x"})",
       [](const JsonNode& n) {
         // An object holds keys and values in two parallel vectors, keys[i] naming elements[i].
         ASSERT_EQ(n.kind, Kind::object);
         EXPECT_EQ(n.keys, (std::vector<std::string>{"b", "a", "b"}));
         ASSERT_EQ(n.elements.size(), 3u);
         // elements[1] is the array [true,null].
         EXPECT_EQ(n.elements[1].elements.size(), 2u);
         EXPECT_EQ(n.elements[2].text, "x");
       }},
      {nested(kMaxJsonNesting), [](const JsonNode& n) { EXPECT_EQ(n.kind, Kind::array); }},
      {"\xEF\xBB\xBF{}", [](const JsonNode& n) { EXPECT_EQ(n.kind, Kind::object); }},
      {nested(kMaxJsonNesting + 1), nullptr},
      {R"({"a":)" + nested(kMaxJsonNesting) + "}", nullptr},
      {"1e400", nullptr},
      {"[1] [2]", nullptr},
      {"[1,]", nullptr},
      {R"({"a" 1})", nullptr},
      {"\"\xff\"", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto node = read_json_strict(c.text);
    // Only whether a value came back is compared here; the first 40 characters label a failure, so
    // the deeply nested texts stay short in the message.
    ASSERT_EQ(node.has_value(), c.check != nullptr) << c.text.substr(0, 40);
    if (node) c.check(*node);
  }
}

TEST(StrictJsonReader, ErrorsAreTheParsersOwnTexts) {
  // Too much depth has the reader's own message, while syntax and overflow errors keep nlohmann's
  // exception texts with their ids.
  EXPECT_EQ(read_json_strict(nested(100000)).error(), "JSON value nested too deeply");
  EXPECT_TRUE(read_json_strict("[1,").error().starts_with("[json.exception.parse_error.101] parse error at line 1"));
  EXPECT_TRUE(read_json_strict("1e400").error().starts_with("[json.exception.out_of_range.406] number overflow"));
}

// record_members takes the names in order, the count of leading names that may come by position (2
// here: id and name) and the rule for repeats; it gives one pointer per name, null when that
// member is absent.
TEST(StrictJsonReader, RecordMembersByNameOrPosition) {
  static constexpr std::array<std::string_view, 3> names = {"id", "name", "extra"};
  const JsonNode* none = nullptr;
  struct Case {
    std::string text;
    DuplicateMembers duplicates;
    std::optional<std::array<std::string, 3>> members;  // their texts, "-" for not given; none: an error
    // Read only in the cases that expect an error.
    RecordError::Kind error = RecordError::Kind::not_a_record;
  };
  const Case cases[] = {
      {R"({"name":"n","id":"i","extra":"e","other":"o"})", DuplicateMembers::refuse,
       std::array<std::string, 3>{"i", "n", "e"}},
      {R"({"id":"i"})", DuplicateMembers::refuse, std::array<std::string, 3>{"i", "-", "-"}},
      // Only the positional members come from an array, which must hold exactly them.
      {R"(["i","n"])", DuplicateMembers::refuse, std::array<std::string, 3>{"i", "n", "-"}},
      {R"(["i"])", DuplicateMembers::refuse, {}, RecordError::Kind::wrong_length},
      {R"(["i","n","e"])", DuplicateMembers::refuse, {}, RecordError::Kind::wrong_length},
      {R"("i")", DuplicateMembers::refuse, {}, RecordError::Kind::not_a_record},
      {"null", DuplicateMembers::keep_last, {}, RecordError::Kind::not_a_record},
      // A listed member given twice: refused, or counted with its last value.
      {R"({"id":"1","name":"n","id":"2"})", DuplicateMembers::refuse, {}, RecordError::Kind::duplicate},
      {R"({"id":"1","name":"n","id":"2"})", DuplicateMembers::keep_last, std::array<std::string, 3>{"2", "n", "-"}},
      // Unlisted members may repeat under either rule.
      {R"({"x":1,"x":2,"id":"i"})", DuplicateMembers::refuse, std::array<std::string, 3>{"i", "-", "-"}},
  };
  for (const auto& c : cases) {
    const auto node = read_json_strict(c.text);
    ASSERT_TRUE(node) << c.text;
    const auto found = record_members(*node, names, 2, c.duplicates);
    ASSERT_EQ(found.has_value(), c.members.has_value()) << c.text;
    if (!found) {
      EXPECT_EQ(found.error().kind, c.error) << c.text;
      continue;
    }
    // Every member in the cases is a string, so comparing its text is enough.
    for (std::size_t i = 0; i < names.size(); ++i) {
      const JsonNode* member = (*found)[i];
      EXPECT_EQ(member == none ? "-" : member->text, (*c.members)[i]) << c.text << " " << names[i];
    }
  }

  // With two listed names repeated, the error names "name", the first of them to repeat in text
  // order.
  const auto duplicate =
      record_members(*read_json_strict(R"({"name":1,"name":2,"id":1,"id":2})"), names, 2, DuplicateMembers::refuse);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().name, "name");
  // The wrong-length error carries the length found, 4, against the 2 positional names.
  const auto short_array = record_members(*read_json_strict("[1,2,3,4]"), names, 2, DuplicateMembers::keep_last);
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().length, 4u);
}

// to_nlohmann_json keeps only the last value of a repeated key, as nlohmann's own parse does, so
// "k" ends as [18446744073709551615].
TEST(StrictJsonReader, ConvertsToNlohmannWithTheLastOfARepeatedMember) {
  const std::string text = R"({"a":[1,-2,2.5,"s",true,null,{}],"b":{"k":1,"k":[18446744073709551615]}})";
  const auto node = read_json_strict(text);
  ASSERT_TRUE(node);
  const nlohmann::json converted = to_nlohmann_json(*node);
  EXPECT_EQ(converted, nlohmann::json::parse(text));
  EXPECT_EQ(converted.dump(), R"({"a":[1,-2,2.5,"s",true,null,{}],"b":{"k":[18446744073709551615]}})");
  // A non-negative integer arrives as nlohmann's unsigned kind.
  EXPECT_TRUE(converted["a"][0].is_number_unsigned());
  EXPECT_TRUE(converted["a"][1].is_number_integer());
}

// type_name calls every numeric kind "number", and number() gives the value as a double whatever
// the kind.
TEST(StrictJsonReader, TypeNamesAndNumbers) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {"null", "null"},  {"false", "boolean"}, {"1", "number"}, {"-1", "number"},
      {"1.5", "number"}, {"\"\"", "string"},   {"[]", "array"}, {"{}", "object"},
  };
  for (const auto& [text, name] : names) EXPECT_EQ(read_json_strict(text)->type_name(), name) << text;
  EXPECT_EQ(read_json_strict("-3")->number(), -3.0);
  EXPECT_EQ(read_json_strict("7")->number(), 7.0);
  EXPECT_EQ(read_json_strict("-1.5e2")->number(), -150.0);
  // A string of digits is not a number.
  EXPECT_FALSE(read_json_strict("\"7\"")->is_number());
}

}  // namespace
}  // namespace fairwind
