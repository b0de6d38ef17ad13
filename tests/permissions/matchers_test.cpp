#include <gtest/gtest.h>

#include <string>

#include "permissions/glob.hpp"
#include "permissions/url_pattern.hpp"

namespace fairwind::permissions {
namespace {

struct GlobCase {
  const char* pattern;
  std::string label;
  bool matches;
};

TEST(GlobPattern, MatchesLabels) {
  const GlobCase cases[] = {
      {"main", "main", true},
      {"main", "Main", false},  // labels are case-sensitive
      {"main", "mainx", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "any label at all", true},
      {"win*", "window", true},
      {"win*", "wi", false},
      {"*-view", "main-view", true},
      {"*-view", "main-view2", false},
      {"a*b*c", "abxbc", true},
      {"a*b*c", "acb", false},
      {"a**b", "ab", true},
      {"?", "x", true},
      {"?", "é", true},  // one character of two bytes
      {"??", "é", false},
      {"?", "", false},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[!abc]", "b", false},
      {"[!abc]", "d", true},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[]]", "]", true},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[é-ë]", "ê", true},
      {"main[0-9]", "main7", true},
  };
  for (const auto& c : cases) {
    const auto glob = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches) << "'" << c.pattern << "' against '" << c.label << "'";
    EXPECT_EQ(glob->source(), c.pattern);
  }
}

TEST(GlobPattern, RefusesMalformedPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"[abc", "not closed"}, {"[", "not closed"},         {"[!", "not closed"},
      {"[]", "not closed"},   {"[z-a]", "runs backwards"},
  };
  for (const auto& [pattern, why] : cases) {
    const auto glob = GlobPattern::compile(pattern);
    ASSERT_FALSE(glob) << pattern;
    EXPECT_NE(glob.error().find(why), std::string::npos) << glob.error();
    EXPECT_NE(glob.error().find(pattern), std::string::npos) << glob.error();
  }
}

TEST(GlobPattern, LongLabelsNeedNoStack) {
  // Many stars against a long label that almost matches: the matcher must
  // neither recurse nor give up.
  const std::string label(200000, 'a');
  const auto glob = GlobPattern::compile("*a*a*a*a*a*b");
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob->matches(label));
  EXPECT_TRUE(glob->matches(label + "b"));
}

struct ComponentsCase {
  const char* text;
  UrlPatternComponents expected;
};

TEST(UrlPattern, BuildsComponentsFromText) {
  const ComponentsCase cases[] = {
      {"https://*.fairwind-cup.gg", {"https", "", "", "*.fairwind-cup.gg", "", "*", "*", "*"}},
      {"https://fairwind-cup.gg", {"https", "", "", "fairwind-cup.gg", "", "*", "*", "*"}},
      {"http://localhost:*", {"http", "", "", "localhost", "*", "*", "*", "*"}},
      {"http://127.0.0.1:*", {"http", "", "", "127.0.0.1", "*", "*", "*", "*"}},
      // Scheme and host fold to lower case, the default port and a root path
      // widen as a missing one would.
      {"HTTPS://Example.COM:443/", {"https", "", "", "example.com", "", "*", "*", "*"}},
      {"http://example.com:08080/app?x=1#top", {"http", "", "", "example.com", "8080", "/app", "x=1", "top"}},
      {"http://example.com/app/*", {"http", "", "", "example.com", "", "/app/*", "*", "*"}},
      {"http://example.com/app?#", {"http", "", "", "example.com", "", "/app", "*", "*"}},
      {"https://user:pw@example.com", {"https", "user", "pw", "example.com", "", "*", "*", "*"}},
      {"http://[::1]:8080", {"http", "", "", "[::1]", "8080", "*", "*", "*"}},
      {"*://example.com:80", {"*", "", "", "example.com", "80", "*", "*", "*"}},
  };
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::compile(c.text);
    ASSERT_TRUE(pattern) << c.text << ": " << pattern.error();
    EXPECT_EQ(pattern->components(), c.expected) << c.text;
    EXPECT_EQ(pattern->source(), c.text);
  }
}

TEST(UrlPattern, RefusesTextsItCannotCompile) {
  const std::pair<const char*, const char*> cases[] = {
      {"example.com", "no scheme"},
      {"://example.com", "no scheme"},
      {"localhost:3000", "no host"},
      {"https:example.com", "no host"},
      {"https://", "an empty host"},
      {"https://:8080", "an empty host"},
      {"https://user@", "an empty host"},
      {"https://[::1", "closing ']'"},
      {"https://example.com:99999", "out of range"},
      {"https://example.com:80a", "the character 'a' in the port"},
      {"https://exa mple.com", "the character ' ' in the host"},
      {"ht tp://example.com", "the character ' ' in the scheme"},
      {"https://example.com/:id", "a named group in the path"},
      {"https://example.com/(\\d+)", "a group in the path"},
      {"https://{www.}?example.com", "a group in the host"},
      {"https://example.com/*?", "modifiers are not supported"},
      {"https://example.com/**", "a modifier in the path"},
      {"https://example.com/a#*+", "a modifier in the fragment"},
      {"https://example.com/a\\", "a trailing escape"},
  };
  for (const auto& [text, why] : cases) {
    const auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_NE(pattern.error().find(why), std::string::npos) << text << ": " << pattern.error();
    EXPECT_EQ(pattern.error().rfind(std::string("URL pattern '") + text + "'", 0), 0u) << pattern.error();
  }
}

struct MatchCase {
  const char* pattern;
  std::string url;
  bool matches;
};

TEST(UrlPattern, MatchesPageAddresses) {
  const MatchCase cases[] = {
      // Every host under the domain, at any depth, on the default port only.
      {"https://*.fairwind-cup.gg", "https://test.fairwind-cup.gg/", true},
      {"https://*.fairwind-cup.gg", "https://a.b.fairwind-cup.gg/lobby?id=7#chat", true},
      {"https://*.fairwind-cup.gg", "https://TEST.Fairwind-Cup.GG/", true},
      {"https://*.fairwind-cup.gg", "https://test.fairwind-cup.gg:443/", true},
      {"https://*.fairwind-cup.gg", "https://fairwind-cup.gg/", false},
      {"https://*.fairwind-cup.gg", "https://evilfairwind-cup.gg/", false},
      {"https://*.fairwind-cup.gg", "https://fairwind-cup.gg.evil.example/", false},
      {"https://*.fairwind-cup.gg", "https://test.fairwind-cup.gg:8443/", false},
      {"https://*.fairwind-cup.gg", "http://test.fairwind-cup.gg/", false},
      {"https://*.fairwind-cup.gg", "https://test.fairwind-cup.gg./", false},
      {"https://*.fairwind-cup.gg", "https://user@test.fairwind-cup.gg/", false},
      // An empty label names no server of the domain, though "*" may be empty.
      {"https://*.fairwind-cup.gg", "https://.fairwind-cup.gg/", false},
      {"https://*.fairwind-cup.gg", "https://a..fairwind-cup.gg/", false},
      {"https://*.fairwind-cup.gg", "https://..fairwind-cup.gg/", false},
      {"https://*", "https://.fairwind-cup.gg/", false},
      // The host itself.
      {"https://fairwind-cup.gg", "https://fairwind-cup.gg", true},
      {"https://fairwind-cup.gg", "https://fairwind-cup.gg/a/b?c=d#e", true},
      {"https://fairwind-cup.gg", "https://www.fairwind-cup.gg/", false},
      {"https://fairwind-cup.gg", "https://fairwind-cup.gg:444/", false},
      // Plain http on loopback names, any port.
      {"http://localhost:*", "http://localhost/", true},
      {"http://localhost:*", "http://localhost:3000/app?x=1#y", true},
      {"http://localhost:*", "http://LOCALHOST:65535", true},
      {"http://localhost:*", "https://localhost:3000/", false},
      {"http://localhost:*", "http://localhost.evil.example/", false},
      {"http://localhost:*", "http://localhost@evil.example/", false},
      {"http://localhost:*", "http://evil.example/#@localhost:1", false},
      {"http://localhost:*", "http://127.0.0.1:3000/", false},
      {"http://127.0.0.1:*", "http://127.0.0.1:5173/", true},
      {"http://127.0.0.1:*", "http://127.0.0.1", true},
      {"http://127.0.0.1:*", "https://127.0.0.1/", false},
      {"http://127.0.0.1:*", "http://127.0.0.2/", false},
      // Addresses that do not parse match nothing.
      {"http://localhost:*", "", false},
      {"http://localhost:*", "not an address", false},
      {"http://localhost:*", "fairwind://localhost/index.html", false},
      // Paths, queries, fragments and escapes when a pattern names them.
      {"http://example.com/app/*", "http://example.com/app/x/y", true},
      {"http://example.com/app/*", "http://example.com/other", false},
      {"http://example.com/app?q=*", "http://example.com/app?q=2", true},
      {"http://example.com/app?q=*", "http://example.com/app", false},
      {"http://example.com#top", "http://example.com/x#top", true},
      {"http://example.com#top", "http://example.com/x#bottom", false},
      {"http://example.com/a\\*b", "http://example.com/a*b", true},
      {"http://example.com/a\\*b", "http://example.com/axb", false},
      {"https://user:*@example.com", "https://user:secret@example.com/", true},
      {"https://user:*@example.com", "https://other:secret@example.com/", false},
      {"*://example.com", "http://example.com/", true},
      {"*://example.com", "wss://example.com/", true},
  };
  for (const auto& c : cases) {
    const auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(std::string_view(c.url)), c.matches) << c.pattern << " against " << c.url;
  }
}

TEST(UrlPattern, LongAddressesNeedNoStack) {
  const auto pattern = UrlPattern::compile("http://localhost:*");
  ASSERT_TRUE(pattern);
  const std::string path(1 << 20, 'x');
  EXPECT_TRUE(pattern->matches(std::string_view("http://localhost:8080/" + path + "?" + path)));
  const auto narrow = UrlPattern::compile("http://localhost:*/*x*x*x*y");
  ASSERT_TRUE(narrow);
  EXPECT_FALSE(narrow->matches(std::string_view("http://localhost/" + std::string(100000, 'x'))));
}

}  // namespace
}  // namespace fairwind::permissions
