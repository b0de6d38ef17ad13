#include "net/fetch_url.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "net/http_client.hpp"
#include "support/fake_backend.hpp"
#include "support/fetch_url_agreement.hpp"

namespace fairwind {
namespace {

using ::testing::HasSubstr;

TEST(FetchUrlTest, PlainAddressesAreReadAsWritten) {
  const struct {
    std::string text;
    std::string scheme, host;
    std::uint16_t port;
  } cases[] = {
      {"https://fairwind-cup.gg/api/desktop-update", "https", "fairwind-cup.gg", 443},
      {"HTTP://LocalHost:8080/a?b=c#d", "http", "localhost", 8080},
      {"http://127.0.0.1:80", "http", "127.0.0.1", 80},
      {"http://[::1]:47809/x", "http", "[::1]", 47809},
      {"https://test.fairwind-cup.gg/api/brackets/matches/7/lcu-result", "https", "test.fairwind-cup.gg", 443},
  };
  for (const auto& c : cases) {
    const auto url = FetchUrl::parse(c.text);
    ASSERT_TRUE(url) << c.text << ": " << url.error();
    EXPECT_EQ(url->scheme(), c.scheme) << c.text;
    EXPECT_EQ(url->host(), c.host) << c.text;
    EXPECT_EQ(url->port(), c.port) << c.text;
  }
}

TEST(FetchUrlTest, FormsThatParsersReadDifferentlyAreRefused) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      // Our parser once ended the host at the backslash; libcurl fetches
      // from evil.example.
      {"http://127.0.0.1\\@evil.example/p", "backslash"},
      {"https://x.gg/a\\b", "backslash"},
      {"https://fairwind-cup.gg@evil.example/", "user information"},
      {"https://user:secret@fairwind-cup.gg/", "user information"},
      {"http://a;b@fairwind-cup.gg/", "user information"},
      {"http://0x7f.1/", "more than one way"},
      {"http://2130706433/", "more than one way"},
      {"http://[0:0::1]/", "more than one way"},
      {"https://ex%61mple.gg/", "more than one way"},
      {"http:/127.0.0.1/", "more than one way"},
      {"http:///127.0.0.1/", "more than one way"},
      {"http://h:/", "more than one way"},
      {"https://x.gg/%2e%2e/admin", "more than one way"},
      {"https://caf\xC3\xA9.gg/", "outside ASCII"},
      {"ftp://x.gg/", "unsupported scheme ftp"},
      {"file:///etc/passwd", "no host"},
      {"x.gg/path", "cannot be parsed"},
      {"", "empty"},
      {"https://x.gg/\r\nHost: y", "control character"},
  };
  for (const auto& c : cases) {
    const auto url = FetchUrl::parse(c.text);
    ASSERT_FALSE(url) << c.text;
    EXPECT_THAT(url.error(), HasSubstr(c.error)) << c.text;
  }
}

// Addresses built from pieces that parsers are known to read differently,
// then mutated at random: whatever the check accepts, libcurl, our parser and
// the text itself agree on.
TEST(FetchUrlTest, WhatTheCheckAcceptsEveryParserReadsAlike) {
  const std::vector<std::string> schemes{"http", "https", "HtTpS", "ftp", "ws"};
  const std::vector<std::string> separators{"://", ":/", ":///", ":", ":\\\\", "://\\"};
  const std::vector<std::string> users{"", "u@", "u:p@", "127.0.0.1\\@", "a;b@", "@", "%40@"};
  const std::vector<std::string> hosts{"127.0.0.1", "localhost", "Evil.Example", "0x7f.1", "2130706433", "[::1]",
                                       "[0:0::1]",  "ex%41m.gg", ".gg",          "a.b.",   "",           "1.2.3"};
  const std::vector<std::string> ports{"", ":", ":80", ":0443", ":8080", ":65536", ":x", ":-1"};
  const std::vector<std::string> tails{"",     "/",  "/p",  "/a/../b", "/%2e%2e/b", "\\p", "/a\\b",
                                       "?q=1", "#f", "/@x", "?@x",     "//x",       ";x",  "/p?a#b"};
  std::vector<std::string> texts;
  for (const auto& scheme : schemes)
    for (const auto& separator : separators)
      for (const auto& user : users)
        for (const auto& host : hosts)
          for (const auto& port : ports)
            for (const auto& tail : tails) texts.push_back(scheme + separator + user + host + port + tail);

  std::mt19937 random(15);
  const std::string alphabet = "/\\@:.%?#[]; aZ09\t";
  const std::size_t built = texts.size();
  for (std::size_t i = 0; i < 20000; ++i) {
    std::string text = texts[random() % built];
    for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
      const std::size_t at = text.empty() ? 0 : random() % text.size();
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        case 1:
          if (!text.empty()) text[at] = c;
          break;
        default:
          if (!text.empty()) text.erase(at, 1);
          break;
      }
    }
    texts.push_back(std::move(text));
  }

  std::size_t accepted = 0;
  for (const auto& text : texts) {
    const auto disagreement = test::fetch_url_disagreement(text);
    ASSERT_FALSE(disagreement) << text << ": " << *disagreement;
    accepted += FetchUrl::parse(text).has_value();
  }
  // The pieces make plain addresses too, so the property is not empty.
  EXPECT_GT(accepted, 500u);
}

TEST(FetchUrlTest, TheClientSendsNothingToAnAddressTheCheckRefuses) {
  test::FakeBackend backend;
  backend.set_default_reply({200, "{}"});
  auto client = HttpClient::verified();
  ASSERT_TRUE(client);
  const std::string port = std::to_string(backend.port());
  for (const std::string& url : {"http://127.0.0.1:" + port + "\\@127.0.0.1:" + port + "/p",
                                 "http://user@127.0.0.1:" + port + "/p", "http://2130706433:" + port + "/p"}) {
    const auto sent = client->send(HttpRequest::get(url));
    EXPECT_FALSE(sent) << url;
  }
  EXPECT_TRUE(backend.requests().empty());

  // A request held to https is refused on plain http, before and by libcurl.
  auto https_only = HttpRequest::get(backend.base_url() + "/p");
  https_only.schemes = AllowedSchemes::HttpsOnly;
  const auto refused = client->send(https_only);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("only https"));
  EXPECT_TRUE(backend.requests().empty());

  const auto plain = client->send(HttpRequest::get(backend.base_url() + "/p"));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->status, 200);
}

}  // namespace
}  // namespace fairwind
