/*
 * Checks SemVer::parse, to_string and the ordering operators: valid text round-trips exactly,
 * malformed text is refused, and precedence goes by the three numbers and then the pre-release
 * identifiers.
 */
#include <gtest/gtest.h>

#include <iterator>

#include "version/semver.hpp"

namespace fairwind {
namespace {

TEST(SemVerTest, ParsesValidVersions) {
  const auto v = SemVer::parse("1.6.10");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 6u);
  EXPECT_EQ(v->patch, 10u);
  EXPECT_TRUE(v->pre_release.empty());
  EXPECT_TRUE(v->build.empty());
  // The last case is the largest 64-bit unsigned value; the rejection list holds the one just
  // above it, which overflows.
  for (const char* text :
       {"0.0.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0-x.7.z.92", "1.0.0+20130313144700",
        "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3--117B344092BD", "18446744073709551615.0.0"}) {
    const auto parsed = SemVer::parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->to_string(), text);
  }
}

// Refused: other than three numbers, leading zeros in a number or numeric pre-release identifier,
// empty identifiers after -, + or between dots, characters beyond letters, digits and hyphens, and
// any prefix or surrounding space.
TEST(SemVerTest, RejectsInvalidVersions) {
  for (const char* text :
       {"", "1", "1.6", "1.6.10.1", "01.6.10", "1.06.10", "1.6.010", "1.6.10-", "1.6.10+", "1.6.10-01", "1.6.10-a..b",
        "1.6.10-a_b", "v1.6.10", " 1.6.10", "1.6.10 ", "1.-1.0", "18446744073709551616.0.0", "1.6.x"}) {
    EXPECT_FALSE(SemVer::parse(text)) << text;
  }
}

// beta.2 < beta.11 compares numerically, alpha.1 < alpha.beta ranks numbers before words, and a
// pre-release sorts below its release; build metadata is ignored by equality.
TEST(SemVerTest, PrecedenceOrder) {
  const char* ascending[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",       "1.6.9",         "1.6.10",           "1.6.11",     "1.10.0",       "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto a = *SemVer::parse(ascending[i]);
    const auto b = *SemVer::parse(ascending[i + 1]);
    EXPECT_LT(a, b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(b, a);
  }
  EXPECT_EQ(*SemVer::parse("1.6.10+build.1"), *SemVer::parse("1.6.10+build.2"));
}

}  // namespace
}  // namespace fairwind
