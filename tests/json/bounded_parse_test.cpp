/*
 * Checks that the bounded JSON parse accepts values nested up to kMaxJsonNesting and refuses
 * anything deeper or malformed, both in the form that returns a discarded value and in the form
 * that throws.
 */
#include "json/bounded_parse.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fairwind {
namespace {

// nested(2) is "[[]]", so the depth equals levels.
std::string nested(std::size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

TEST(BoundedJsonParse, RefusesValuesNestedDeeperThanTheLimit) {
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {R"({"a":[1,{"b":null}]})", true},
      {nested(kMaxJsonNesting), true},
      {nested(kMaxJsonNesting + 1), false},
      {nested(200000), false},
      {R"({"a":)" + nested(kMaxJsonNesting) + "}", false},
      {"[1,", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto value = parse_json_bounded_or_discard(c.text);
    EXPECT_EQ(!value.is_discarded(), c.accepted) << c.text.substr(0, 40);
  }
  // Excess depth throws its own JsonTooDeep, apart from the parse_error of broken syntax.
  EXPECT_THROW(parse_json_bounded(nested(300)), JsonTooDeep);
  EXPECT_THROW(parse_json_bounded("[1,"), nlohmann::json::parse_error);
  EXPECT_EQ(parse_json_bounded(R"({"k":[1,2]})"), (nlohmann::json{{"k", {1, 2}}}));
}

}  // namespace
}  // namespace fairwind
