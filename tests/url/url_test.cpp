/*
 * Checks that Url::parse turns absolute URLs into a normalised href and origin and refuses
 * everything else, and that path_segment turns any id into a single percent-encoded segment.
 */
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace fairwind {
namespace {

// Scheme and host are lowercased, and a port equal to the scheme's default (443, 80) is dropped.
// /a/./b/../c collapses to /a/c, an empty path becomes "/", and surrounding whitespace is trimmed.
// The origin keeps the port only when it is not the default, and never keeps credentials.
TEST(UrlTest, ParsesAndNormalises) {
  struct Case {
    const char* input;
    const char* href;
    const char* origin;
  } cases[] = {
      {"http://localhost:3000/", "http://localhost:3000/", "http://localhost:3000"},
      {"HTTPS://Test.Fairwind-Cup.GG", "https://test.fairwind-cup.gg/", "https://test.fairwind-cup.gg"},
      {"https://fairwind-cup.gg:443/a/./b/../c?q=1#f", "https://fairwind-cup.gg/a/c?q=1#f", "https://fairwind-cup.gg"},
      {"http://127.0.0.1:80/x", "http://127.0.0.1/x", "http://127.0.0.1"},
      {"https://u:p@h.gg:8443", "https://u:p@h.gg:8443/", "https://h.gg:8443"},
      {"  http://h/\t", "http://h/", "http://h"},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error();
    EXPECT_EQ(url->href(), c.href) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
  EXPECT_EQ(Url::parse("https://h.gg")->effective_port(), 443);
  EXPECT_EQ(Url::parse("http://h.gg:8080")->effective_port(), 8080);
}

TEST(UrlTest, RejectsWhatIsNotAnAbsoluteUrl) {
  for (const char* input : {"", "localhost:3000", "/relative", "http://", "http://:80/", "http://h:99999/",
                            "http://h:8o/", "http://a b/", "ftp://h/", "http://[::1/"}) {
    EXPECT_FALSE(Url::parse(input)) << input;
  }
}

// Only letters, digits and -_.~ pass through; every other byte, each UTF-8 byte included, becomes
// uppercase %XX. "." and ".." are escaped whole, so an id can never act as a dot segment.
TEST(PathSegment, AnIdIsOnePathSegment) {
  const struct {
    std::string id;
    std::string segment;
  } cases[] = {
      {"m-7_a.b~", "m-7_a.b~"},
      {"../../../evil?x=", "..%2F..%2F..%2Fevil%3Fx%3D"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"a/b#c d%", "a%2Fb%23c%20d%25"},
      {"ид", "%D0%B8%D0%B4"},
      {"m\r\n1", "m%0D%0A1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(path_segment(c.id), c.segment) << c.id;
}

}  // namespace
}  // namespace fairwind
