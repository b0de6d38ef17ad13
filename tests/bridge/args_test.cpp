#include "bridge/args.hpp"

#include <gtest/gtest.h>

namespace fairwind {
namespace {

using nlohmann::json;

struct NumberCase {
  const char* text;  // the member's JSON text
  bool u32_ok;
  bool i32_ok;
  bool u64_ok;
};

TEST(ArgsTest, WholeNumbersTakeOnlyIntegerTokensInRange) {
  const NumberCase cases[] = {
      {"0", true, true, true},
      {"7", true, true, true},
      {"-0", true, true, true},
      {"4294967295", true, false, true},
      {"4294967296", false, false, true},
      {"2147483647", true, true, true},
      {"2147483648", true, false, true},
      {"-1", false, true, false},
      {"-2147483648", false, true, false},
      {"-2147483649", false, false, false},
      {"18446744073709551615", false, false, true},
      {"18446744073709551616", false, false, false},  // read as a float by the parser
      {"3.0", false, false, false},
      {"2.5", false, false, false},
      {"1e3", false, false, false},
      {"\"3\"", false, false, false},
      {"true", false, false, false},
      {"null", false, false, false},
      {"[1]", false, false, false},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.text);
    EXPECT_EQ(ArgReader<std::uint32_t>::read(value).has_value(), c.u32_ok) << c.text;
    EXPECT_EQ(ArgReader<std::int32_t>::read(value).has_value(), c.i32_ok) << c.text;
    EXPECT_EQ(ArgReader<std::uint64_t>::read(value).has_value(), c.u64_ok) << c.text;
  }
  EXPECT_EQ(*ArgReader<std::uint32_t>::read(json::parse("4294967295")), 4294967295u);
  EXPECT_EQ(*ArgReader<std::int32_t>::read(json::parse("-2147483648")), -2147483647 - 1);
  EXPECT_EQ(*ArgReader<std::uint64_t>::read(json::parse("18446744073709551615")), 18446744073709551615u);
}

TEST(ArgsTest, TextsBoolsAndLists) {
  EXPECT_EQ(*ArgReader<std::string>::read(json("")), "");
  EXPECT_FALSE(ArgReader<std::string>::read(json(nullptr)));
  EXPECT_FALSE(ArgReader<std::string>::read(json(5)));
  EXPECT_TRUE(*ArgReader<bool>::read(json(true)));
  EXPECT_FALSE(ArgReader<bool>::read(json(1)));
  EXPECT_FALSE(ArgReader<bool>::read(json("true")));

  using Ids = std::vector<std::uint64_t>;
  EXPECT_EQ(*ArgReader<Ids>::read(json::parse("[1, 18446744073709551615]")), (Ids{1, 18446744073709551615u}));
  EXPECT_EQ(*ArgReader<Ids>::read(json::parse("[]")), Ids{});
  EXPECT_EQ(ArgReader<Ids>::read(json::parse("[1, -2]")).error(),
            "item 1: expected a whole number from 0 to 18446744073709551615");
  EXPECT_FALSE(ArgReader<Ids>::read(json::parse("[1.5]")));
  EXPECT_FALSE(ArgReader<Ids>::read(json::parse("{}")));
  EXPECT_FALSE(ArgReader<Ids>::read(json(nullptr)));
}

TEST(ArgsTest, ArgumentErrorsNameTheCommandAndTheKey) {
  struct Case {
    const char* payload;
    const char* error;  // empty: taken
  };
  const Case cases[] = {
      {R"({"teamSize": 5})", ""},
      {R"({"teamSize": 5, "extra": "ignored"})", ""},
      {R"({})", "command lcu_create_test_lobby: argument \"teamSize\" is missing"},
      {R"({"TeamSize": 5})", "command lcu_create_test_lobby: argument \"teamSize\" is missing"},
      {R"([5])", "command lcu_create_test_lobby: argument \"teamSize\" is missing"},
      {R"(null)", "command lcu_create_test_lobby: argument \"teamSize\" is missing"},
      {R"({"teamSize": -1})",
       "command lcu_create_test_lobby: argument \"teamSize\" is invalid: expected a whole number from 0 to 4294967295"},
      {R"({"teamSize": null})",
       "command lcu_create_test_lobby: argument \"teamSize\" is invalid: expected a whole number from 0 to 4294967295"},
  };
  for (const auto& c : cases) {
    auto taken = take_arg<std::uint32_t>("lcu_create_test_lobby", json::parse(c.payload), "teamSize");
    if (*c.error == '\0') {
      EXPECT_EQ(taken, 5u) << c.payload;
    } else {
      ASSERT_FALSE(taken) << c.payload;
      EXPECT_EQ(taken.error(), c.error) << c.payload;
    }
  }
}

struct Request {
  std::string match_id;
  std::uint32_t best_of = 1;
  std::optional<std::string> note;
};

}  // namespace

template <>
struct ArgReader<Request> {
  static std::expected<Request, std::string> read(const nlohmann::json& value) {
    RecordReader r(value);
    Request req;
    req.match_id = r.required<std::string>("matchId");
    req.best_of = r.optional<std::uint32_t>("bestOf").value_or(1);
    req.note = r.optional<std::string>("note");
    return r.finish(std::move(req));
  }
};

namespace {

TEST(ArgsTest, RequestRecordsRequireTheirFieldsAndIgnoreUnknownMembers) {
  struct Case {
    const char* payload;
    const char* error;  // empty: taken
    std::uint32_t best_of;
  };
  const Case cases[] = {
      {R"({"req": {"matchId": "m1"}})", "", 1},
      {R"({"req": {"matchId": "m1", "bestOf": null, "note": null, "other": [1]}})", "", 1},
      {R"({"req": {"matchId": "m1", "bestOf": 0}})", "", 0},
      {R"({"req": {"matchId": "m1", "bestOf": 3}})", "", 3},
      {R"({})", "command set_active_match: argument \"req\" is missing", 0},
      {R"({"req": "m1"})", "command set_active_match: argument \"req\" is invalid: expected an object", 0},
      {R"({"req": {}})", "command set_active_match: argument \"req\" is invalid: field \"matchId\" is missing", 0},
      {R"({"req": {"matchId": null}})",
       "command set_active_match: argument \"req\" is invalid: field \"matchId\": expected a text", 0},
      {R"({"req": {"matchId": "m1", "bestOf": 1.0}})",
       "command set_active_match: argument \"req\" is invalid: field \"bestOf\": expected a whole number from 0 to "
       "4294967295",
       0},
  };
  for (const auto& c : cases) {
    auto req = take_arg<Request>("set_active_match", json::parse(c.payload), "req");
    if (*c.error == '\0') {
      ASSERT_TRUE(req) << c.payload << ": " << req.error();
      EXPECT_EQ(req->match_id, "m1");
      EXPECT_EQ(req->best_of, c.best_of) << c.payload;
    } else {
      ASSERT_FALSE(req) << c.payload;
      EXPECT_EQ(req.error(), c.error) << c.payload;
    }
  }
}

}  // namespace
}  // namespace fairwind
