// Which addresses may receive the page's token, and ids as path segments.
#include <gtest/gtest.h>

#include "backend/backend_origin.hpp"
#include "backend/backend_request.hpp"
#include "bridge/compiled_in_access.hpp"
#include "bridge/trusted_origin.hpp"
#include "fairwind/settings.hpp"
#include "support/fake_backend.hpp"

namespace fairwind {
namespace {

TEST(BackendTrust, OnlyThePlatformReceivesTheToken) {
  const BackendTrust production{"fairwind-cup.gg", "https://test.fairwind-cup.gg"};
  const BackendTrust test_build{"fairwind-cup.gg", "http://127.0.0.1:47809"};
  const struct {
    std::string url;
    bool in_production;
    bool in_test_build;
  } cases[] = {
      {"https://fairwind-cup.gg", true, true},
      {"https://fairwind-cup.gg/", true, true},
      {"https://api.fairwind-cup.gg/v1", true, true},
      {"https://FAIRWIND-CUP.GG", true, true},
      // https's own port only, written or not, as in the windows.
      {"https://fairwind-cup.gg:443/", true, true},
      {"https://fairwind-cup.gg:8443", false, false},
      {"https://fairwind-cup.gg:0/", false, false},
      {"https://api.fairwind-cup.gg:80/", false, false},
      {"http://fairwind-cup.gg", false, false},
      {"https://evilfairwind-cup.gg", false, false},
      {"https://fairwind-cup.gg.evil.example", false, false},
      {"https://user:pw@fairwind-cup.gg", false, false},
      {"https://evil.example@fairwind-cup.gg", false, false},
      {"https://evil.example", false, false},
      {"http://127.0.0.1:47809", false, true},
      {"http://127.0.0.1:5000/api", false, true},
      {"https://127.0.0.1:47809", false, false},
      {"http://localhost:47809", false, false},
      {"ftp://fairwind-cup.gg", false, false},
      {"u", false, false},
      {"", false, false},
      // The endpoints' paths would land in the query or the fragment.
      {"https://fairwind-cup.gg/?a", false, false},
      {"https://fairwind-cup.gg?", false, false},
      {"https://fairwind-cup.gg/#x", false, false},
      {"https://api.fairwind-cup.gg/v1?x=1#y", false, false},
      {"https://fairwind-cup.gg/api/brackets/matches/m1/lcu-result?a", false, false},
      {"http://127.0.0.1:47809/?a", false, false},
      {"http://127.0.0.1:47809/#x", false, false},
      // Empty labels.
      {"https://.fairwind-cup.gg/", false, false},
      {"https://a..fairwind-cup.gg/", false, false},
      {"https://fairwind-cup.gg./", false, false},
      // An address that would be kept with its match for ever.
      {"https://fairwind-cup.gg/" + std::string(2048 - 24, 'a'), true, true},
      {"https://fairwind-cup.gg/" + std::string(2048 - 23, 'a'), false, false},
      {"https://fairwind-cup.gg/" + std::string(std::size_t{5} << 20, 'a'), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_backend_url(c.url, production).has_value(), c.in_production) << c.url.substr(0, 60);
    EXPECT_EQ(check_backend_url(c.url, test_build).has_value(), c.in_test_build) << c.url.substr(0, 60);
  }
  EXPECT_EQ(check_backend_url("https://evil.example/x", production).error(),
            "https://evil.example is not the platform's back end (https on fairwind-cup.gg)");
  EXPECT_EQ(check_backend_url("https://fairwind-cup.gg:8443/api", production).error(),
            "https://fairwind-cup.gg:8443 is not the platform's back end (https on fairwind-cup.gg)");
  EXPECT_EQ(check_backend_url("https://fairwind-cup.gg/" + std::string(3000, 'a'), production).error(),
            "not a usable address: longer than 2048 bytes");
  EXPECT_EQ(check_backend_url("https://fairwind-cup.gg/?a", production).error(),
            "not a usable address: a back end's address has no query (\"?\") or fragment (\"#\")");
}

// A host and port the windows take for the platform's is one the token may
// go to, and the other way round.
TEST(BackendTrust, TheWindowRuleAndTheBackEndCheckAgreeOnHostsAndPorts) {
  const BackendTrust production{settings::production_domain, ""};
  const std::string domain(settings::production_domain);
  const std::string hosts[] = {domain,          "api." + domain,          "a.b." + domain,     "." + domain,
                               ".." + domain,   "a.." + domain,           "a." + domain + ".", domain + ".",
                               "evil" + domain, domain + ".evil.example", "evil.example"};
  for (const auto& host : hosts) {
    for (const std::string port : {"", ":443", ":8443", ":0", ":80"}) {
      const std::string url = "https://" + host + port + "/";
      EXPECT_EQ(is_trusted_page_url(url, compiled_in_page_origins(), false),
                check_backend_url(url, production).has_value())
          << url;
    }
  }
}

// A stored address that is not the platform's never gets the token, whatever
// the caller passes on.
TEST(BackendTrust, TheSendingGateRefusesAForeignAddress) {
  test::FakeBackend backend;
  const std::string foreign = "http://localhost:" + std::to_string(backend.port()) + "/api/x";
  const auto sent = post_backend_json({}, foreign, Secret("bearer-secret"), "{}");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "refused: http://localhost:" + std::to_string(backend.port()) +
                              " is not the platform's back end (https on fairwind-cup.gg)");
  EXPECT_FALSE(get_backend({}, foreign, Secret("bearer-secret")).has_value());
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace fairwind
